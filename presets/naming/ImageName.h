#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sender/SyxSender.h"

// What a .syx image says about itself, read from its bytes alone: its kind and model (as the
// sender classifies it), the name stored in it, and how many presets a bank holds. The presets
// and banks of the older Axe-Fx Standard and Ultra (one message of function 04 per preset,
// which no Axe-Fx II takes) are told apart too, with their names.
struct t_imagename {
    SyxKind kind = SYX_UNKNOWN;
    uint8_t model = 0;
    // A preset's name (from its first name message, as the bank audition reads it, but never
    // past that message's checksum; a Standard or Ultra preset's from its name field) or an IR's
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
// "Unknown". A preset, bank or IR that the device of model `deviceModel` would refuse for its
// model says which model it is for: "Preset (II XL)", "Preset (Axe-Fx Ultra)". Without a device
// model, only the models no Axe-Fx II takes are named.
std::string ImageKindText(const t_imagename& image,
                          std::optional<uint8_t> deviceModel = std::nullopt);

// The model a file is for, as the item list names it: "II", "II XL", "II XL+" for the Axe-Fx II
// family, the product's name for the others ("Axe-Fx Ultra"), "model 0A" when unknown.
std::string FileModelName(uint8_t model);
