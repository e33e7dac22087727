#pragma once

// The refusal texts, written out here rather than taken from the sender, so the tests pin them
// letter for letter.
namespace refusal {

inline const char* const kForXl = "This file is for AxeFX II XL model\n";
inline const char* const kForIi = "This file is for AxeFX II model\n";
inline const char* const kNotForYou = "This file is not for your AxeFX model\n";
inline const char* const kFirmware =
    "I can only send IRs, presets or banks\nThis file is a firmware";
inline const char* const kUnknown =
    "I can only send IRs or presets\nThis file is an unknown format";

}  // namespace refusal
