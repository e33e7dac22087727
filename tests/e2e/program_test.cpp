// The program end to end: the real toneferry executable, a real JACK MIDI bus and the device
// simulator, with files, folders and archives given on the command line.
#include <gtest/gtest.h>

#include <filesystem>

#include "Arrivals.h"
#include "ProgramProcess.h"
#include "RarFixture.h"
#include "SimulatorProcess.h"
#include "SyxImages.h"
#include "ZipFixture.h"
#include "sysex/Sysex.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace {

const Bytes kWhoAmI = {0xF0, 0x00, 0x01, 0x74, 0x7F, 0x00, 0x7A, 0xF7};
const Bytes kFollowUp03 = {0xF0, 0x00, 0x01, 0x74, 0x03, 0x08, 0x0E, 0xF7};
const Bytes kClosing03 = {0xF0, 0x00, 0x01, 0x74, 0x03, 0x42, 0x44, 0xF7};

// What the device must receive for a model 03 preset: the header aimed at the edit buffer.
ExpectedSend ToEditBuffer(Bytes image) {
    image[6] = 0x7F;
    image[7] = 0x00;
    image[10] = SysexChecksum(image.data(), 10);
    return ImageSend(image);
}

std::string Name(const fs::path& path) {
    return path.string();
}

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(sim.Start()) << sim.Error(); }

    // For a program that stays open: once it has sent the handshake and `first`, it is still
    // running a while later (a single file would close it a second after its send); then it is
    // ended, and everything the simulator received must be those sends.
    void ExpectSentAndStillOpen(ProgramProcess& program, const std::vector<ExpectedSend>& first) {
        std::vector<ExpectedSend> sends = {PlainSend(kWhoAmI), PlainSend(kFollowUp03)};
        sends.insert(sends.end(), first.begin(), first.end());
        const auto resends = [&] { return program.Resends(); };
        EXPECT_TRUE(ArrivesAsSent(sim, 0, sends, resends));
        EXPECT_FALSE(program.WaitForExit(3s).has_value());
        program.Kill();
        ASSERT_TRUE(sim.Stop()) << sim.Error();
        EXPECT_TRUE(ArrivedAsSent(sends, sim.RecordedBytes(), program.Resends()));
    }

    SimulatorProcess sim;
    TempFolder folder;
};

}  // namespace

TEST_F(ProgramTest, PresetIsSentToTheEditBufferAndTheProgramClosesASecondLater) {
    const Bytes preset = MakePreset(0x03, 7);
    WriteFile(folder / "tone.syx", preset);

    ProgramProcess program({Name(folder / "tone.syx")});
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.WaitForExit(60s), 0);
    ASSERT_TRUE(sim.Stop());
    EXPECT_TRUE(ArrivedAsSent(
        {PlainSend(kWhoAmI), PlainSend(kFollowUp03), ToEditBuffer(preset), PlainSend(kClosing03)},
        sim.RecordedBytes(), program.Resends()));
}

TEST_F(ProgramTest, RefusedFileIsNotSentAndTheWindowStaysOpen) {
    WriteFile(folder / "xl.syx", MakePreset(0x06, 1));  // for the XL, and the device is a II
    ProgramProcess program({Name(folder / "xl.syx")});
    ASSERT_TRUE(program.Started());
    ExpectSentAndStillOpen(program, {});
}

TEST_F(ProgramTest, FolderSendsItsFirstFileByNameAndStaysOpen) {
    WriteFile(folder / "set" / "b.syx", MakePreset(0x03, 2));
    WriteFile(folder / "set" / "A" / "c.SYX", MakePreset(0x03, 1));
    WriteFile(folder / "set" / "notes.txt", {1, 2, 3});

    ProgramProcess program({Name(folder / "set")});
    ExpectSentAndStillOpen(program, {ToEditBuffer(MakePreset(0x03, 1))});
}

TEST_F(ProgramTest, ZipSendsItsFirstSyxMemberAndStaysOpen) {
    const Bytes first = MakePreset(0x03, 21);
    fixture::WriteZip(
        Name(folder / "set.ZIP"),
        {{"readme.txt", {'h', 'i'}}, {"presets/A.syx", first}, {"B.SYX", MakePreset(0x03, 22)}});
    ProgramProcess program({Name(folder / "set.ZIP")});
    ExpectSentAndStillOpen(program, {ToEditBuffer(first)});
}

class RarProgramTest : public ProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(RarProgramTest, RarSendsItsFirstLowerCaseSyxMemberAndStaysOpen) {
    const Bytes first = MakePreset(0x03, 31);
    const std::vector<fixture::RarMember> members = {{"notes.txt", {'x'}},
                                                     {"UPPER.SYX", MakePreset(0x03, 30)},
                                                     {"Presets/A.syx", first},
                                                     {"c.syx", MakePreset(0x03, 32)}};
    WriteFile(folder / "set.rar",
              GetParam() == 4 ? fixture::BuildRar4(members) : fixture::BuildRar5(members));
    ProgramProcess program({Name(folder / "set.rar")});
    ExpectSentAndStillOpen(program, {ToEditBuffer(first)});
}

INSTANTIATE_TEST_SUITE_P(Versions, RarProgramTest, ::testing::Values(4, 5));
