// Reading a .syx image's own name, kind and preset count: the real device files as a table, and
// small written-out images for the cases they do not show (a cut IR, control codes, no name).

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RealFixtures.h"
#include "naming/ImageName.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFixture(const std::string& tail) {
    std::ifstream in(real_fixtures::Path(tail), std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot open " << tail;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct RealNameCase {
    const char* file;
    const char* name;
    const char* kind;
    uint8_t model;
};

class RealImageNameTest : public ::testing::TestWithParam<RealNameCase> {
  protected:
    void SetUp() override {
        if (!real_fixtures::Present())
            REAL_FIXTURES_MISSING();
    }
};

// Names longer than twenty characters come out whole, and the byte before the name field is not
// taken for its first letter.
TEST_P(RealImageNameTest, ReadsTheStoredName) {
    const Bytes file = ReadFixture(GetParam().file);
    ASSERT_FALSE(file.empty());
    const t_imagename image = ReadImageName(file);
    EXPECT_EQ(image.name, GetParam().name);
    EXPECT_EQ(ImageKindText(image), GetParam().kind);
    EXPECT_EQ(image.model, GetParam().model);
}

INSTANTIATE_TEST_SUITE_P(
    Dumps, RealImageNameTest,
    ::testing::Values(
        RealNameCase{"one_amp.syx", "one_amp", "Preset", 0x03},
        RealNameCase{"tone_match_preset.syx", "Bagpipe G# p cab ctl yek", "Preset", 0x03},
        RealNameCase{"p000300_SAW21SomebodytoLove.syx", "SoloAWeek21: Somebody to Love", "Preset",
                     0x03},
        RealNameCase{"p000446_VaiToLive.syx", "Vai To Live", "Preset", 0x03},
        RealNameCase{"p000286_CureSeventeenVibro.syx", "Cure Seventeen Vibro", "Preset", 0x03},
        // Its header's target byte is FF; the name is read all the same.
        RealNameCase{"p000279_ComeUndone.syx", "Come Undone", "Preset", 0x03},
        // Editor messages after the preset's end do not disturb the name.
        RealNameCase{"p001223_Decent12String.syx", "Decent 12 String PWL", "Preset", 0x03},
        RealNameCase{"p002547_PRSCleanwSauce.syx", "PRS Clean w/ Sauce", "Preset", 0x06},
        RealNameCase{"p002555_90sRack.syx", "90s Rack", "Preset", 0x06},
        RealNameCase{"p002584_RicardoTeixeira_HarmoPitcher.syx", "RicardoTeixeira_HarmoPitcher",
                     "Preset", 0x06},
        RealNameCase{"FreakIR.syx", "freakkitchen", "IR", 0x03},
        RealNameCase{"p002231_gtrbody_ultrares.syx", "gtrbody", "IR", 0x03},
        RealNameCase{"V12_Bank_A.syx", "", "Bank of 128 presets", 0x03},
        RealNameCase{"p001135_vanilla_amps.syx", "", "Bank of 128 presets", 0x03},
        RealNameCase{"axefx2_10p02__EXCERPT_first3msgs.syx", "", "Firmware", 0x03},
        // Presets of the older models, named as they store it, say which model they are for.
        RealNameCase{"p000372_SRVCLEANOVERDRIVE.syx", "SRV CLEAN/OVERDRIVE",
                     "Preset (Axe-Fx Ultra)", 0x01},
        RealNameCase{"p000383_OrdinaryACOUSTIC.syx", "Ordinary ACOUSTIC",
                     "Preset (Axe-Fx Standard)", 0x00},
        // The id of their early firmware.
        RealNameCase{"p000393_Ir-FinalFantasy.syx", "Final Fantasy", "Preset (Axe-Fx Standard)",
                     0x00}));

// For a device, the kind names the model of every preset, bank or IR the device would refuse
// for its model, and of nothing it takes.
TEST(RealImageKindTest, KindNamesTheModelTheDeviceRefuses) {
    if (!real_fixtures::Present())
        REAL_FIXTURES_MISSING();
    struct Case {
        const char* file;
        uint8_t device;
        const char* kind;
    } cases[] = {
        {"p002547_PRSCleanwSauce.syx", 0x03, "Preset (II XL)"},
        {"p002547_PRSCleanwSauce.syx", 0x06, "Preset"},
        {"p002547_PRSCleanwSauce.syx", 0x07, "Preset"},  // the XL+ takes the XL's
        {"one_amp.syx", 0x03, "Preset"},
        {"one_amp.syx", 0x06, "Preset (II)"},
        {"V12_Bank_A.syx", 0x06, "Bank of 128 presets (II)"},
        {"FreakIR.syx", 0x06, "IR"},  // retargeted to the XL's layout
        {"p000372_SRVCLEANOVERDRIVE.syx", 0x03, "Preset (Axe-Fx Ultra)"},
        {"axefx2_10p02__EXCERPT_first3msgs.syx", 0x06, "Firmware"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageKindText(ReadImageName(ReadFixture(c.file)), c.device), c.kind)
            << c.file << " on model " << int(c.device);
}

// A message F0 00 01 74 03 <function> <payload> <checksum> F7 (the checksum is not looked at).
Bytes Message(uint8_t function, const Bytes& payload) {
    Bytes message{0xF0, 0x00, 0x01, 0x74, 0x03, function};
    message.insert(message.end(), payload.begin(), payload.end());
    message.push_back(0x00);
    message.push_back(0xF7);
    return message;
}

Bytes Join(std::initializer_list<Bytes> messages) {
    Bytes image;
    for (const Bytes& message : messages)
        image.insert(image.end(), message.begin(), message.end());
    return image;
}

// A name message whose name field holds `codes`, one every third byte from offset 14.
Bytes NameMessage(const Bytes& codes) {
    Bytes payload(8 + 3 * 32, 0x00);
    for (size_t i = 0; i < codes.size(); ++i)
        payload[8 + 3 * i] = codes[i];
    return Message(0x78, payload);
}

// An IR data message whose first words hold `text`, packed four characters to five bytes.
Bytes IrDataMessage(const std::string& text, size_t words) {
    Bytes payload{0x20, 0x00};
    for (size_t word = 0; word < words; ++word) {
        uint32_t bits = 0;
        for (size_t i = 0; i < 4; ++i) {
            const size_t at = word * 4 + i;
            if (at < text.size())
                bits |= static_cast<uint32_t>(static_cast<uint8_t>(text[at])) << (8 * i);
        }
        for (size_t i = 0; i < 5; ++i)
            payload.push_back(static_cast<uint8_t>((bits >> (7 * i)) & 0x7F));
    }
    return Message(0x7B, payload);
}

const Bytes kPresetHeader = Message(0x77, {0x7F, 0x00, 0x00, 0x20});
const Bytes kIrHeader = Message(0x7A, {0x7F, 0x00, 0x10});

struct WrittenCase {
    const char* what;
    Bytes image;
    const char* name;
    const char* kind;
};

class WrittenImageNameTest : public ::testing::TestWithParam<WrittenCase> {};

TEST_P(WrittenImageNameTest, ReadsTheName) {
    const t_imagename image = ReadImageName(GetParam().image);
    EXPECT_EQ(image.name, GetParam().name);
    EXPECT_EQ(ImageKindText(image), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Images, WrittenImageNameTest,
    ::testing::Values(
        WrittenCase{"control codes are left out, inner spaces kept, trailing ones removed",
                    Join({kPresetHeader, NameMessage({'A', 0x01, ' ', 0xC2, ' ', ' '})}), "A B",
                    "Preset"},
        WrittenCase{"a preset without a name message has no name", kPresetHeader, "", "Preset"},
        WrittenCase{
            "a short name message ends the name: the next message is not read",
            Join({kPresetHeader, Bytes{0xF0, 0x00, 0x01, 0x74, 0x03, 0x78, 0,   0, 0,    0,   0,
                                       0,    0,    0,    'O',  0,    0,    'K', 0, 0x00, 0xF7},
                  Message(0x79, Bytes(30, 'x'))}),
            "OK", "Preset"},
        WrittenCase{"a name message cut short gives the characters it holds",
                    Join({kPresetHeader, Bytes{0xF0, 0x00, 0x01, 0x74, 0x03, 0x78, 0, 0, 0, 0, 0, 0,
                                               0, 0, 'O', 0, 0, 'K'}}),
                    "OK", "Preset"},
        WrittenCase{"an IR name of eight full words is 32 characters",
                    Join({kIrHeader, IrDataMessage(std::string(32, 'x') + "yz", 10)}),
                    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "IR"},
        WrittenCase{"an IR whose data message ends inside the name",
                    Join({kIrHeader, IrDataMessage("gtrbody", 1)}), "gtrb", "IR"},
        WrittenCase{"an IR without a data message has no name", kIrHeader, "", "IR"},
        WrittenCase{"empty bytes", Bytes{}, "", "Unknown"},
        WrittenCase{"text", Bytes{'h', 'e', 'l', 'l', 'o'}, "", "Unknown"},
        WrittenCase{"a bank of one preset",
                    Join({Message(0x77, Bytes(8200, 0x00)), NameMessage({'B'})}), "",
                    "Bank of 1 preset"}),
    [](const ::testing::TestParamInfo<WrittenCase>& info) {
        return "Case" + std::to_string(info.index);
    });

}  // namespace
