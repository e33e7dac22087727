#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sender/SyxSender.h"

// What a .syx image says about itself, read from its bytes alone: its kind and model (as the
// sender classifies it), the name stored in it, and how many presets a bank holds.
struct t_imagename {
    SyxKind kind = SYX_UNKNOWN;
    uint8_t model = 0;
    // A preset's name (from its first name message, as the bank audition reads it, but never
    // past that message's checksum) or an IR's
    // name (from the start of its data); empty for banks, firmware and unknown images, and for
    // presets and IRs whose name field is missing or blank.
    std::string name;
    // The presets a bank is cut into by the bank audition; 1 for a preset, 0 for anything else.
    size_t presets = 0;
};

// Reads the kind, name and preset count of an image. Reads nothing outside the image; any bytes
// give an answer (SYX_UNKNOWN, no name, for what is not a device image).
t_imagename ReadImageName(const std::vector<uint8_t>& image);

// The kind as the item list shows it: "Preset", "IR", "Bank of 128 presets", "Firmware",
// "Unknown".
std::string ImageKindText(const t_imagename& image);
