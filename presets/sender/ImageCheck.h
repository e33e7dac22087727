#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What can be wrong with the part of an image that would go to the device.
enum class ImageDamage {
    None,
    NoStart,       // the message does not begin with F0 (stray bytes between two messages)
    NoEnd,         // another F0, or the end of the image, comes before the message's F7
    TooShort,      // too few bytes for the function byte, the checksum and the F7
    HighDataByte,  // a byte between F0 and F7 is 80-FF: a status byte inside the SysEx
    BadChecksum,   // the checksum byte is not the XOR of the bytes before it, AND 7F
    CutShort,      // the image ends before its closing message
    // a second preset, IR or firmware header (function 77, 7A or 7D): it would make the device
    // write where that header points, a stored preset or cab slot, say
    ExtraHeader,
};

struct t_imagecheck {
    ImageDamage damage = ImageDamage::None;
    // The damaged message, counted from 1. For CutShort, the number of whole messages found.
    size_t message = 0;
    // Without damage: the bytes from the image's start through the F7 of its closing message.
    size_t length = 0;
    bool ok() const { return damage == ImageDamage::None; }
};

// Checks the part of a preset or IR image that goes to the device: the messages from the first
// byte through the first one whose function byte (byte 5) is `closingFunction` (79 ends a preset,
// 7C an IR). Whatever follows that message (editor messages, CR LF, a second IR) is not looked
// at. Every message of the part must run from F0 to its F7 with nothing between two messages,
// carry a right checksum, and no header (77, 7A or 7D) may follow the first one. With
// `checkDataBytes`, every byte between F0 and F7 must also be 00-7F: the check to make once the
// sender's rewrites are made, as an original header may hold FF where the rewrite puts the target.
// Reads nothing outside [image, image + count).
t_imagecheck CheckSyxImage(const uint8_t* image, size_t count, uint8_t closingFunction,
                           bool checkDataBytes);

// The refusal text for a damaged image, naming the message; `closingFunction` as above.
std::string ImageDamageText(const t_imagecheck& check, uint8_t closingFunction);
