// Writes the seed corpora of the fuzz targets into the folder given: one subfolder per target
// (sender, reply, zip, rar, bank), every file made here from generated images.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FakeMidiBackend.h"
#include "RarFixture.h"
#include "SyxImages.h"
#include "ZipFixture.h"
#include "sysex/Sysex.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Completes and appends one message. The caller passes it from F0 without checksum or F7; the
// checksum must be pushed first, because it covers the bytes before it and sits just ahead of F7.
// The message is taken by value, so the caller's own buffer stays unframed.
void AddMessage(Bytes& image, Bytes message) {
    message.push_back(SysexChecksum(message.data(), message.size()));
    message.push_back(SYSEX_END);
    image.insert(image.end(), message.begin(), message.end());
}

// An IR in the layout of `model`: a header whose target takes one byte (II) or two (XL, XL+),
// data messages, and the closing 7C message.
Bytes MakeIr(uint8_t model, int dataMessages) {
    Bytes image;
    if (ModelFamily(model) == MODEL_AXEFX_II)
        AddMessage(image, {0xF0, 0x00, 0x01, 0x74, model, FN_IR_HEADER, 0x05, 0x00, 0x10});
    else
        AddMessage(image, {0xF0, 0x00, 0x01, 0x74, model, FN_IR_HEADER, 0x7F, 0x7F, 0x00, 0x10});
    for (int i = 0; i < dataMessages; ++i) {
        // A data message is 32 bytes long: 6 of frame start, 24 of data, the checksum and F7. The
        // AND with 7F keeps the data below 80, as bytes inside a SysEx message must be, and i * 7
        // makes consecutive messages differ.
        Bytes data{0xF0, 0x00, 0x01, 0x74, model, 0x7B};
        for (int k = 0; k < 24; ++k)
            data.push_back(static_cast<uint8_t>((i * 7 + k) & 0x7F));
        AddMessage(image, data);
    }
    // Nine bytes once framed: the seven here, the checksum and F7. WriteSenderSeeds relies on that
    // length when it cuts this message off with ir.end() - 9.
    AddMessage(image, {0xF0, 0x00, 0x01, 0x74, model, FN_IR_END, 0x00});
    return image;
}

// A preset with a named name message and enough data messages to reach `size` bytes or more.
Bytes MakeNamedPreset(uint8_t model, const std::string& name, size_t size) {
    Bytes image;
    AddMessage(image, {0xF0, 0x00, 0x01, 0x74, model, FN_PRESET_HEADER, 0x00, 0x05, 0x00, 0x20});
    Bytes nameMessage{0xF0, 0x00, 0x01, 0x74, model, FN_PRESET_NAME, 0x00,
                      0x00, 0x00, 0x00, 0x00, 0x00,  0x00,           0x00};
    // The name field is 32 characters wide and a character takes three bytes, itself and two
    // zeros. Shorter names are padded with spaces and longer ones cut, so the message is 112 bytes
    // whatever the name.
    for (size_t i = 0; i < 32; ++i) {
        nameMessage.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : ' ');
        nameMessage.push_back(0x00);
        nameMessage.push_back(0x00);
    }
    AddMessage(image, nameMessage);
    // The 16 leaves room for the closing message, which is 11 bytes. For size 2000 the image
    // starts at 124 bytes (header 12, name 112), takes 26 data messages of 72 bytes to reach 1996,
    // and ends at 2007.
    while (image.size() + 16 < size) {
        Bytes data{0xF0, 0x00, 0x01, 0x74, model, 0x78};
        for (int k = 0; k < 64; ++k)
            data.push_back(static_cast<uint8_t>((image.size() + k) & 0x7F));
        AddMessage(image, data);
    }
    AddMessage(image, {0xF0, 0x00, 0x01, 0x74, model, FN_PRESET_END, 0x01, 0x11, 0x22});
    return image;
}

// Presets stand back to back with nothing between them. They share one header and one length, and
// differ in the name, numbered from 1.
Bytes MakeBank(uint8_t model, int presets, size_t presetSize) {
    Bytes bank;
    for (int i = 0; i < presets; ++i) {
        const Bytes preset = MakeNamedPreset(model, "Preset " + std::to_string(i + 1), presetSize);
        bank.insert(bank.end(), preset.begin(), preset.end());
    }
    return bank;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Maps a target and a seed name to root/target/name. Add is for seeds already held as bytes; Path
// is for a writer that opens the file itself, so it creates the folder first. An existing folder
// is no error there, and a failure throws to main.
class CorpusWriter {
  public:
    explicit CorpusWriter(std::filesystem::path root) : m_root(std::move(root)) {}
    void Add(const std::string& target, const std::string& name, const Bytes& bytes) {
        WriteFile(m_root / target / name, bytes);
    }
    std::filesystem::path Path(const std::string& target, const std::string& name) const {
        std::filesystem::create_directories(m_root / target);
        return m_root / target / name;
    }

  private:
    std::filesystem::path m_root;
};

// Crosses three settings with three image models, so the device picked by the settings matches the
// image in three of the nine cases and differs in six. The four settings bytes lead each seed
// because sender_fuzz strips them before it reads the image.
void WriteSenderSeeds(CorpusWriter& out) {
    const uint8_t models[] = {MODEL_AXEFX_II, MODEL_AXEFX_II_XL, MODEL_AXEFX_II_XL_PLUS};
    // Settings: device 03/06/07, scratchpad or slot 5, both cab blocks, bank row 1.
    const Bytes settings[] = {{0, 0x80, 0, 1}, {1, 0x00, 5, 3}, {2, 0x80, 0, 2}};
    int n = 0;
    // Traced through sender_fuzz, {1, 0x00, 5, 3} is the XL with slot ((0 << 8) | 5) % 512 = 5 and
    // cab flags 3. A byte 1 of 80 selects the scratchpad, and byte 2 is then ignored.
    for (const Bytes& setting : settings) {
        for (uint8_t model : models) {
            const Bytes preset = MakePreset(model, 0x21);
            const Bytes ir = MakeIr(model, 3);
            // The number grows with each pair of setting and model, 0 to 8, so no seed overwrites
            // another.
            const std::string tag = std::to_string(n++);
            out.Add("sender", "preset-" + tag, Join({setting, preset}));
            out.Add("sender", "ir-" + tag, Join({setting, ir}));
            out.Add("sender", "ir-twice-" + tag, Join({setting, ir, ir}));
            out.Add("sender", "preset-crlf-" + tag, Join({setting, preset, {0x0D, 0x0A}}));
            out.Add("sender", "preset-editor-" + tag,
                    Join({setting, preset, BuildDeviceMessage(model, 0x0E, {0x01, 0x02})}));
            // An image that stops seven bytes early, so its last message has lost its F7.
            Bytes cut = Join({setting, preset});
            cut.resize(cut.size() - 7);
            out.Add("sender", "preset-cut-" + tag, cut);
            // The last settings byte modulo the row count picks the row to audition. With three
            // presets, the values 1, 3 and 2 pick rows 1, 0 and 2.
            out.Add("sender", "bank-" + tag,
                    Join({setting, MakeBank(model, 3, ModelFamily(model) == 3 ? 4000 : 8000)}));
            // A second header inside the part that is sent.
            const Bytes header(preset.begin(), preset.begin() + 12);
            out.Add("sender", "preset-second-header-" + tag,
                    Join({setting, header, header, Bytes(preset.begin() + 12, preset.end())}));
            // An IR without its closing message, placed between the preset's header and the rest
            // of the preset, so that an IR header lies within a preset image.
            out.Add("sender", "ir-inside-preset-" + tag,
                    Join({setting, header, Bytes(ir.begin(), ir.end() - 9),
                          Bytes(preset.begin() + 12, preset.end())}));
            out.Add("sender", "firmware-" + tag,
                    Join({setting, BuildDeviceMessage(model, FN_FIRMWARE, {0x01})}));
        }
    }
}

void WriteReplySeeds(CorpusWriter& out) {
    out.Add("reply", "answer-03", WhoAmIAnswer(MODEL_AXEFX_II));
    out.Add("reply", "answer-06", WhoAmIAnswer(MODEL_AXEFX_II_XL));
    // The answer comes after two messages whose function is not 64 and two loose bytes outside a
    // message, so the scan has to pass over both kinds to reach it.
    out.Add("reply", "chatter-then-answer",
            Join({BuildDeviceMessage(MODEL_AXEFX_II, 0x10, {0x01, 0x02}),
                  BuildDeviceMessage(MODEL_AXEFX_II, 0x0D, {0x7F}),
                  {0x00, 0x01},
                  WhoAmIAnswer(MODEL_AXEFX_II_XL_PLUS)}));
    Bytes shortAnswer = WhoAmIAnswer(MODEL_AXEFX_II);
    // Eight bytes are fewer than the ten an answer needs from its F0, so the scan must report
    // none.
    shortAnswer.resize(8);
    out.Add("reply", "answer-cut", shortAnswer);
    out.Add("reply", "who-am-i", BuildWhoAmI());
}

void WriteZipSeeds(CorpusWriter& out) {
    using fixture::RawZipMember;
    using fixture::ZipMember;
    const Bytes preset = MakePreset(MODEL_AXEFX_II, 1);
    // WriteZip takes a path, hence Path rather than Add. The folder and the text file make the "*"
    // and "*.syx" lists of zip_fuzz differ.
    fixture::WriteZip(out.Path("zip", "presets.zip").string(),
                      {{"a.syx", preset, true},
                       {"folder/", {}, true},
                       {"folder/b.SYX", MakeIr(MODEL_AXEFX_II, 2), false},
                       {"readme.txt", Bytes(40, 'x'), true}});
    fixture::WriteZip(out.Path("zip", "bank.zip").string(),
                      {{"bank.syx", MakeBank(MODEL_AXEFX_II_XL, 2, 8000), true}});
    // Members that take different ways through the reader: methods 0 (stored) and 8 (deflate), one
    // marked encrypted, one with a fixed checksum, and one with method 12.
    out.Add("zip", "raw.zip",
            fixture::BuildRawZip({RawZipMember{"stored.syx", preset, 0},
                                  RawZipMember{"deflated.syx", preset, 8},
                                  RawZipMember{"encrypted.syx", preset, 0, true},
                                  RawZipMember{"badcrc.syx", preset, 0, false, 0x12345678u},
                                  RawZipMember{"method12.syx", preset, 12}}));
}

void WriteRarSeeds(CorpusWriter& out) {
    using fixture::RarMember;
    const Bytes preset = MakePreset(MODEL_AXEFX_II, 1);
    // One list is written in both formats, so the RAR 4 and the RAR 5 header walks see the same
    // cases: a plain file, a folder, a file inside it and a name with UTF-8 characters beyond
    // ASCII.
    const std::vector<RarMember> members{
        {"a.syx", preset},
        {"folder", {}, true},
        {"folder/b.syx", MakeIr(MODEL_AXEFX_II_XL, 2)},
        {"\xc3\xa9t\xc3\xa9.syx", preset},
    };
    out.Add("rar", "members.rar4", fixture::BuildRar4(members));
    out.Add("rar", "members.rar5", fixture::BuildRar5(members));
    // Members the reader has reason to refuse. The last gives 1 << 40, 1 TiB, far above the 64 MiB
    // limit in rar_fuzz; the ull suffix is needed because an int cannot be shifted that far.
    std::vector<RarMember> odd{{"encrypted.syx", preset, false, true},
                               {"damaged.syx", preset, false, false, true},
                               {"oversized.syx", preset, false, false, false, 1ull << 40}};
    out.Add("rar", "odd.rar4", fixture::BuildRar4(odd));
    out.Add("rar", "odd.rar5", fixture::BuildRar5(odd));
}

// These seeds have no settings bytes in front: bank_fuzz takes the whole input as the bank and
// reads the model from its byte 4.
void WriteBankSeeds(CorpusWriter& out) {
    out.Add("bank", "bank-03", MakeBank(MODEL_AXEFX_II, 4, 2000));
    out.Add("bank", "bank-06", MakeBank(MODEL_AXEFX_II_XL, 3, 3000));
    out.Add("bank", "bank-07", MakeBank(MODEL_AXEFX_II_XL_PLUS, 2, 1000));
    Bytes bare = MakeBank(MODEL_AXEFX_II, 2, 500);
    bare.insert(bare.end(), bare.begin(), bare.begin() + 6);
    out.Add("bank", "bank-bare-header", bare);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    // Failures in the writers arrive here as exceptions. Seeds written before the failure stay in
    // the folder; the exit code is 1, against 2 for a wrong command line.
    try {
        CorpusWriter out(argv[1]);
        WriteSenderSeeds(out);
        WriteReplySeeds(out);
        WriteZipSeeds(out);
        WriteRarSeeds(out);
        WriteBankSeeds(out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
