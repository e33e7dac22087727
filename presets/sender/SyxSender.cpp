#include "SyxSender.h"

#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>

#include "ImageCheck.h"
#include "RegularFile.h"
#include "link/DeviceLink.h"
#include "sysex/Sysex.h"

const char* const TEXT_FOR_XL_MODEL = "This file is for AxeFX II XL model\n";
const char* const TEXT_FOR_II_MODEL = "This file is for AxeFX II model\n";
const char* const TEXT_NOT_FOR_YOUR_MODEL = "This file is not for your AxeFX model\n";
const char* const TEXT_FIRMWARE = "I can only send IRs, presets or banks\nThis file is a firmware";
const char* const TEXT_UNKNOWN_FORMAT =
    "I can only send IRs or presets\nThis file is an unknown format";

namespace {

void SetChecksum(uint8_t* message, size_t checksumPos) {
    message[checksumPos] = SysexChecksum(message, checksumPos);
}

}  // namespace

uint8_t CabBlockFlagsFromText(const std::string& text) {
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = (value * 10 + static_cast<unsigned>(c - '0')) & 0xFFFFFFFFul;
    }
    const auto flags = static_cast<uint8_t>(value & 0xFF);
    return flags == 0 ? (CAB_BLOCK_1 | CAB_BLOCK_2) : flags;
}

t_syxinfo ClassifySyxImage(const uint8_t* image, size_t count) {
    if (count < 6 || image[0] != SYSEX_START || image[1] != FRACTAL_ID[0])
        return {MODEL_AXEFX_II, SYX_UNKNOWN};
    const uint8_t model = image[4];
    switch (image[5]) {
        case FN_PRESET_HEADER: {
            if (count < MIN_HEADER_SIZE)
                return {model, SYX_UNKNOWN};
            // The XL+ shares the XL's preset size.
            const uint8_t family = ModelFamily(model);
            const bool preset = (family <= MODEL_AXEFX_II && count < PRESET_LIMIT_II) ||
                                (family == MODEL_AXEFX_II_XL && count < PRESET_LIMIT_XL);
            return {model, preset ? SYX_PRESET : SYX_BANK};
        }
        case FN_IR_HEADER:
            return {model, count < MIN_HEADER_SIZE ? SYX_UNKNOWN : SYX_IR};
        case FN_FIRMWARE:
            return {model, SYX_FIRMWARE};
        default:
            return {model, SYX_UNKNOWN};
    }
}

bool CompatibleModels(uint8_t device, uint8_t file) {
    if (device == file)
        return true;
    return (device == MODEL_AXEFX_II_XL && file == MODEL_AXEFX_II_XL_PLUS) ||
           (device == MODEL_AXEFX_II_XL_PLUS && file == MODEL_AXEFX_II_XL);
}

void RewriteModelByte(uint8_t* image, size_t count, uint8_t model) {
    if (count < 5)
        return;
    uint8_t pattern[5];
    for (int i = 0; i < 5; ++i)
        pattern[i] = image[i];
    size_t messageStart = 0;
    for (size_t p = 0; p + 5 <= count; ++p) {
        bool match = true;
        for (size_t i = 0; i < 5 && match; ++i)
            match = image[p + i] == pattern[i];
        if (!match)
            continue;
        const bool startsMessage = p == 0 || image[p - 1] == SYSEX_END;
        if (startsMessage)
            image[p + 4] = model;
        if (p != 0 && image[p - 1] == SYSEX_END && p >= messageStart + 2) {
            image[p - 2] = SysexChecksum(image + messageStart, p - 2 - messageStart);
        }
        if (p != 0)
            messageStart = p;
        p += 4;  // the loop's ++p continues the search at p + 5
    }
    if (count >= messageStart + 2) {
        image[count - 2] = SysexChecksum(image + messageStart, count - 2 - messageStart);
    }
}

void RetargetIrHeader(const t_syxinfo& info, uint8_t deviceModel, int target, SyxImage& image) {
    // The XL+ takes the XL's 2-byte slot layout, for its own IRs and for those it receives.
    const uint8_t file = ModelFamily(info.model);
    const uint8_t device = ModelFamily(deviceModel);
    if (image.size() < MIN_HEADER_SIZE)
        return;
    auto oneByte = [&](uint8_t* header) {
        header[6] = static_cast<uint8_t>((target < 0 ? IR_SCRATCHPAD_1BYTE : target) & 0x7F);
    };
    auto twoBytes = [&](uint8_t* header) {
        const int value = target < 0 ? IR_SCRATCHPAD_2BYTE : target;
        header[6] = static_cast<uint8_t>((value >> 7) & 0x7F);
        header[7] = static_cast<uint8_t>(value & 0x7F);
    };
    if (file == MODEL_AXEFX_II && device == MODEL_AXEFX_II) {
        oneByte(image.data());
        SetChecksum(image.data(), 9);
        return;
    }
    if (file == MODEL_AXEFX_II && device == MODEL_AXEFX_II_XL) {
        image.insert(image.begin() + 6, 0x00);
        twoBytes(image.data());
        SetChecksum(image.data(), 10);
        return;
    }
    if (file == MODEL_AXEFX_II_XL && device == MODEL_AXEFX_II_XL) {
        twoBytes(image.data());
        SetChecksum(image.data(), 10);
        return;
    }
    if (file == MODEL_AXEFX_II_XL && device == MODEL_AXEFX_II) {
        oneByte(image.data());
        image.erase(image.begin() + 7);
        SetChecksum(image.data(), 9);
    }
}

namespace {

void SelectCab(CDeviceLink& link, uint8_t cabFlags, int slot) {
    const int value = CabSelectionValue(link.Model(), slot);
    if (cabFlags & CAB_BLOCK_1)
        link.Send(BuildCabSelection(link.Model(), CAB_BLOCK_1_ID, value));
    if (cabFlags & CAB_BLOCK_2)
        link.Send(BuildCabSelection(link.Model(), CAB_BLOCK_2_ID, value));
}

SendResult Refusal(std::string text) {
    return {SendOutcome::Refused, std::move(text)};
}

// What the link's send of the image came to.
SendResult Delivery(const LinkResult& sent) {
    if (sent)
        return {};
    return {SendOutcome::Failed, sent.reason};
}

// Only the II's and the XL's IR headers are known: an IR of another model would go out with a
// target the sender cannot read or rewrite, which may be a stored slot.
bool KnownIrLayout(uint8_t model) {
    const uint8_t family = ModelFamily(model);
    return family == MODEL_AXEFX_II || family == MODEL_AXEFX_II_XL;
}

// The bytes of `image` from its start through its closing message, made ready to send by
// `rewrite`, and checked again as they will go out. Nothing is left of a damaged image: the
// rewrites must not mend what came damaged, and must not damage what came whole; the refusal
// then carries the text of its damage, and the image is unchanged.
struct t_outgoing {
    SyxImage bytes;         // what goes to the device
    size_t originalLength;  // the part of the image those bytes were made from
    bool damaged;           // true when the image is refused: bytes are then empty
    std::string damage;     // the refusal's text
};

t_outgoing PrepareOutgoing(const SyxImage& image, uint8_t closingFunction,
                           const std::function<void(SyxImage&)>& rewrite) {
    const t_imagecheck original = CheckSyxImage(image.data(), image.size(), closingFunction, false);
    if (!original.ok())
        return {{}, 0, true, ImageDamageText(original, closingFunction)};
    SyxImage outgoing(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(original.length));
    rewrite(outgoing);
    const t_imagecheck sent =
        CheckSyxImage(outgoing.data(), outgoing.size(), closingFunction, true);
    if (!sent.ok() || sent.length != outgoing.size())
        return {{}, 0, true, ImageDamageText(sent, closingFunction)};
    return {std::move(outgoing), original.length, false, {}};
}

// The caller keeps the image as sent, followed by whatever came after the part that was sent.
void KeepAsSent(SyxImage& image, size_t sentPartLength, SyxImage outgoing) {
    outgoing.insert(outgoing.end(), image.begin() + static_cast<std::ptrdiff_t>(sentPartLength),
                    image.end());
    image = std::move(outgoing);
}

SendResult SendIr(CDeviceLink& link, SyxImage& image, const SendOptions& options,
                  const t_syxinfo& info) {
    const uint8_t device = link.Model();
    const t_outgoing outgoing = PrepareOutgoing(image, FN_IR_END, [&](SyxImage& ir) {
        RewriteModelByte(ir.data(), ir.size(), device);
        RetargetIrHeader(info, device, options.slot, ir);
    });
    if (outgoing.damaged)
        return Refusal(outgoing.damage);
    SelectCab(link, options.cab, options.slot);
    KeepAsSent(image, outgoing.originalLength, outgoing.bytes);
    return Delivery(link.SendImage(outgoing.bytes));
}

SendResult SendPreset(CDeviceLink& link, SyxImage& image) {
    const uint8_t device = link.Model();
    const t_outgoing outgoing = PrepareOutgoing(image, FN_PRESET_END, [&](SyxImage& preset) {
        RewriteModelByte(preset.data(), preset.size(), device);
        preset[6] = 0x7F;  // the edit buffer
        preset[7] = 0x00;
        SetChecksum(preset.data(), 10);
    });
    if (outgoing.damaged)
        return Refusal(outgoing.damage);
    KeepAsSent(image, outgoing.originalLength, outgoing.bytes);
    return Delivery(link.SendImage(outgoing.bytes));
}

// SendSyxImage's work. A bank's row comes `asPreset`: its length is not looked at, so a preset
// followed by enough messages to reach a bank's size is still that one preset.
SendResult SendClassifiedImage(CDeviceLink& link, SyxImage& image, const SendOptions& options,
                               IBankAuditionHandler* banks, bool asPreset) {
    // A device that went away is looked for again first: the model may be another one now.
    const LinkResult there = link.FindAgainIfLost(options.slot != IR_SCRATCHPAD);
    if (!there)
        return {SendOutcome::Failed, there.reason};
    t_syxinfo info = ClassifySyxImage(image.data(), image.size());
    if (asPreset && info.kind == SYX_BANK)
        info.kind = SYX_PRESET;
    const uint8_t device = link.Model();

    if (info.kind == SYX_IR && KnownIrLayout(info.model))
        return SendIr(link, image, options, info);

    if (info.kind == SYX_IR || !CompatibleModels(device, info.model)) {
        if (info.model == MODEL_AXEFX_II_XL)
            return Refusal(TEXT_FOR_XL_MODEL);
        if (info.model == MODEL_AXEFX_II)
            return Refusal(TEXT_FOR_II_MODEL);
        return Refusal(TEXT_NOT_FOR_YOUR_MODEL);
    }

    switch (info.kind) {
        case SYX_PRESET:
            return SendPreset(link, image);
        case SYX_FIRMWARE:
            return Refusal(TEXT_FIRMWARE);
        case SYX_BANK:
            if (banks)
                banks->RunBankAudition(image, options.slot);
            return {SendOutcome::BankAuditioned, {}};
        default:
            return Refusal(TEXT_UNKNOWN_FORMAT);
    }
}

}  // namespace

SendResult SendSyxImage(CDeviceLink& link, SyxImage& image, const SendOptions& options,
                        IBankAuditionHandler* banks) {
    return SendClassifiedImage(link, image, options, banks, false);
}

SendResult SendBankPreset(CDeviceLink& link, SyxImage& preset, const SendOptions& options) {
    return SendClassifiedImage(link, preset, options, nullptr, true);
}

std::string DamageRefusal(const SyxImage& image) {
    const t_syxinfo info = ClassifySyxImage(image.data(), image.size());
    if (info.kind == SYX_UNKNOWN)
        return TEXT_UNKNOWN_FORMAT;
    if (info.kind != SYX_PRESET && info.kind != SYX_IR)
        return {};
    const uint8_t closingFunction = info.kind == SYX_IR ? FN_IR_END : FN_PRESET_END;
    const t_imagecheck check = CheckSyxImage(image.data(), image.size(), closingFunction, false);
    return check.ok() ? std::string() : ImageDamageText(check, closingFunction);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    // A FIFO or device put in the file's place can neither hang the open nor be read, and only
    // a regular file has a length to read (a folder, say, reports a meaningless one).
    RegularFileError ignored = RegularFileError::None;
    const CRegularFile file = OpenRegularFile(path, ignored);
    if (!file.IsOpen())
        return false;
    const int fd = file.Fd();
    try {
        bytes.resize(static_cast<size_t>(file.Size()));
    } catch (const std::exception&) {  // out of memory, or a length no vector can hold
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;  // an error, or the file shrank meanwhile
        done += static_cast<size_t>(got);
    }
    return true;
}

SendResult SendSyxFile(CDeviceLink& link, const std::string& path, const SendOptions& options,
                       IBankAuditionHandler* banks) {
    SyxImage image;
    if (!ReadWholeFile(path, image))
        return {SendOutcome::Unreadable, {}};
    return SendSyxImage(link, image, options, banks);
}
