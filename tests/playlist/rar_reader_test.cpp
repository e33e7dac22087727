#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FifoCall.h"
#include "RarFixture.h"
#include "SyxImages.h"
#include "ZipFixture.h"
#include "common/RegularFile.h"
#include "rar/RarDecoder.h"
#include "rar/RarReader.h"

using fixture::BytesOf;
using fixture::Payload;
using fixture::RarMember;

namespace {

struct RarFormat {
    const char* name;
    std::vector<uint8_t> (*build)(const std::vector<RarMember>&);
    bool solid = false;  // each member's data goes on from the members before it
};

std::ostream& operator<<(std::ostream& out, const RarFormat& format) {
    return out << format.name;
}

// What a caller sees of an archive: every header name in order, and the bytes of the members
// it chose to extract.
struct Walk {
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::optional<std::vector<uint8_t>>>> extracted;
    std::vector<std::string> errors;  // the reader's reason for each extraction, empty when read
};

// Reads the whole archive the way the document does: extract the ".syx" names, skip the rest.
Walk WalkArchive(IRarReader& reader) {
    Walk walk;
    std::string name;
    while (reader.ReadHeader(name)) {
        walk.names.push_back(name);
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".syx") == 0) {
            std::vector<uint8_t> bytes;
            if (reader.Extract(bytes))
                walk.extracted.emplace_back(name, bytes);
            else
                walk.extracted.emplace_back(name, std::nullopt);
            walk.errors.push_back(reader.ExtractError());
        } else {
            reader.Skip();
        }
    }
    return walk;
}

class RarReaderTest : public ::testing::TestWithParam<RarFormat> {
  protected:
    std::string WriteArchive(const std::vector<RarMember>& members, size_t cutTo = SIZE_MAX) {
        std::vector<uint8_t> bytes = GetParam().build(members);
        if (cutTo < bytes.size())
            bytes.resize(cutTo);
        const std::string path = folder / "archive.rar";
        WriteFile(path, bytes);
        return path;
    }

    TempFolder folder;
    std::unique_ptr<IRarReader> reader = MakeRarReader();
};

// Presets\A.syx, B.SYX, c.syx, notes.txt: the reader lists every file's name (the caller
// filters), folders with "/"; the folder itself is no member.
const std::vector<RarMember>& Collection() {
    static const std::vector<RarMember> members = {
        {"Presets", {}, true},
        {"Presets/A.syx", Payload(6487, 1)},
        {"B.SYX", Payload(13000, 2)},
        {"c.syx", Payload(70000, 3)},  // spans more than one read of the archive
        {"empty.syx", {}},
        {"notes.txt", BytesOf("notes")},
        {"Presets/Deeper/d.syx", Payload(100, 4)},
    };
    return members;
}

TEST_P(RarReaderTest, ListsEveryNameInArchiveOrderWithSlashes) {
    ASSERT_TRUE(reader->Open(WriteArchive(Collection())));
    const Walk walk = WalkArchive(*reader);
    EXPECT_EQ(walk.names, (std::vector<std::string>{"Presets/A.syx", "B.SYX", "c.syx", "empty.syx",
                                                    "notes.txt", "Presets/Deeper/d.syx"}));
    std::string name = "left over";
    EXPECT_FALSE(reader->ReadHeader(name));  // the end stays the end
    EXPECT_EQ(name, "");
}

TEST_P(RarReaderTest, ExtractsMembersByteForByte) {
    ASSERT_TRUE(reader->Open(WriteArchive(Collection())));
    const Walk walk = WalkArchive(*reader);
    const auto& m = Collection();
    ASSERT_EQ(walk.extracted.size(), 4u);
    const size_t expected[] = {1, 3, 4, 6};  // B.SYX is skipped: the walk takes lower case only
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(m[expected[i]].name);
        EXPECT_EQ(walk.extracted[i].first, m[expected[i]].name);
        ASSERT_TRUE(walk.extracted[i].second.has_value());
        EXPECT_EQ(*walk.extracted[i].second, m[expected[i]].data);
    }
}

// An archive may hold a member twice under one name (an updated file): both are listed, each
// with its own bytes.
TEST_P(RarReaderTest, MembersWithTheSameNameComeOutOneByOne) {
    // One after the other (which libarchive takes for a file split across volumes in RAR 4),
    // and apart.
    ASSERT_TRUE(reader->Open(WriteArchive({{"set/a.syx", Payload(300, 1)},
                                           {"set/a.syx", Payload(70000, 2)},
                                           {"set/b.syx", {3}},
                                           {"set/a.syx", Payload(500, 4)},
                                           {"set/a.syx", {}}})));
    const Walk walk = WalkArchive(*reader);
    EXPECT_EQ(walk.names, (std::vector<std::string>{"set/a.syx", "set/a.syx", "set/b.syx",
                                                    "set/a.syx", "set/a.syx"}));
    ASSERT_EQ(walk.extracted.size(), 5u);
    EXPECT_EQ(walk.extracted[0].second, std::optional(Payload(300, 1)));
    EXPECT_EQ(walk.extracted[1].second, std::optional(Payload(70000, 2)));
    EXPECT_EQ(walk.extracted[2].second, std::optional(std::vector<uint8_t>{3}));
    EXPECT_EQ(walk.extracted[3].second, std::optional(Payload(500, 4)));
    EXPECT_EQ(walk.extracted[4].second, std::optional(std::vector<uint8_t>{}));
}

TEST_P(RarReaderTest, ExtractsAnyMemberIncludingUpperCaseNames) {
    ASSERT_TRUE(reader->Open(WriteArchive(Collection())));
    std::string name;
    std::vector<uint8_t> bytes;
    for (const RarMember& member : Collection()) {
        if (member.directory)
            continue;
        ASSERT_TRUE(reader->ReadHeader(name));
        if (member.name == "B.SYX") {
            ASSERT_TRUE(reader->Extract(bytes));
            EXPECT_EQ(bytes, member.data);
        }
    }
}

TEST_P(RarReaderTest, BackslashesAndUnicodeNamesComeOutAsUtf8WithSlashes) {
    ASSERT_TRUE(reader->Open(WriteArchive({
        {"Banks\\Set 1\\x.syx", {1}},
        {"Pr\xC3\xA9sets/\xC3\x89"
         "cho.syx",
         {2}},
        {"\xE2\x82\xAC/\xE6\x97\xA5\xE6\x9C\xAC.syx", {3}},
    })));
    EXPECT_EQ(WalkArchive(*reader).names,
              (std::vector<std::string>{"Banks/Set 1/x.syx",
                                        "Pr\xC3\xA9sets/\xC3\x89"
                                        "cho.syx",
                                        "\xE2\x82\xAC/\xE6\x97\xA5\xE6\x9C\xAC.syx"}));
}

TEST_P(RarReaderTest, DamagedHeaderEndsTheListingAndKeepsWhatCameBefore) {
    std::vector<RarMember> members = Collection();
    members[3].damagedHeader = true;  // c.syx
    ASSERT_TRUE(reader->Open(WriteArchive(members)));
    const Walk walk = WalkArchive(*reader);
    EXPECT_EQ(walk.names, (std::vector<std::string>{"Presets/A.syx", "B.SYX"}));
    ASSERT_EQ(walk.extracted.size(), 1u);
    EXPECT_EQ(walk.extracted[0].second, members[1].data);
}

TEST_P(RarReaderTest, TruncatedArchiveFailsTheCutMemberAndEndsThere) {
    const std::vector<uint8_t> whole = GetParam().build(Collection());
    // Cut inside c.syx's 70,000 bytes: they are the last 70,000 + (empty, notes, d) bytes.
    const size_t cut = whole.size() - 40000;
    ASSERT_TRUE(reader->Open(WriteArchive(Collection(), cut)));
    const Walk walk = WalkArchive(*reader);
    EXPECT_EQ(walk.names, (std::vector<std::string>{"Presets/A.syx", "B.SYX", "c.syx"}));
    ASSERT_EQ(walk.extracted.size(), 2u);
    EXPECT_EQ(walk.extracted[0].second, Collection()[1].data);
    EXPECT_EQ(walk.extracted[1].first, "c.syx");
    EXPECT_FALSE(walk.extracted[1].second.has_value());
}

TEST_P(RarReaderTest, TruncatedWhileSkippingEndsTheListing) {
    const std::vector<uint8_t> whole = GetParam().build(Collection());
    ASSERT_TRUE(reader->Open(WriteArchive(Collection(), whole.size() - 40000)));
    std::string name;
    int headers = 0;
    while (reader->ReadHeader(name)) {
        ++headers;
        reader->Skip();
    }
    EXPECT_EQ(headers, 3);
}

// A member that cannot be read is refused with the reason the user is told, and the members
// after it still read: nothing of an encrypted or split member is read, and libarchive finds the
// next header from a damaged member's sizes. A volume may also begin with the rest of a file
// from the volume before (libarchive passes over that one in RAR 5: it is listed all the same).
// In a solid archive the members after damaged data depend on it: each is either read as
// stored, its CRC checked, or refused too, never read wrong.
TEST_P(RarReaderTest, RefusedMembersSayWhyAndTheListingGoesOn) {
    const struct {
        const char* what;
        void (*spoil)(RarMember&);
        const char* error;
    } cases[] = {
        {"encrypted", [](RarMember& m) { m.encrypted = true; }, TEXT_RAR_ENCRYPTED},
        {"goes on from the previous volume", [](RarMember& m) { m.splitBefore = true; },
         TEXT_RAR_SPLIT},
        {"goes on in the next volume", [](RarMember& m) { m.splitAfter = true; }, TEXT_RAR_SPLIT},
        {"damaged data", [](RarMember& m) { m.damagedData = true; }, TEXT_RAR_DAMAGED},
    };
    for (const auto& c : cases) {
        for (const size_t spoilt : {size_t{0}, size_t{1}}) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(spoilt));
            std::vector<RarMember> members = {{"a.syx", Payload(300, 1)},
                                              {"b.syx", Payload(5000, 2)},
                                              {"c.syx", Payload(70000, 3)},
                                              {"d.syx", Payload(400, 4)}};
            c.spoil(members[spoilt]);
            ASSERT_TRUE(reader->Open(WriteArchive(members)));
            const Walk walk = WalkArchive(*reader);
            EXPECT_EQ(walk.names, (std::vector<std::string>{"a.syx", "b.syx", "c.syx", "d.syx"}));
            ASSERT_EQ(walk.extracted.size(), 4u);
            const bool damagesTheRest = GetParam().solid && c.error == TEXT_RAR_DAMAGED;
            for (size_t i = 0; i < members.size(); ++i) {
                SCOPED_TRACE(members[i].name);
                if (i == spoilt && damagesTheRest) {
                    EXPECT_FALSE(walk.extracted[i].second.has_value());
                    EXPECT_TRUE(walk.errors[i] == TEXT_RAR_DAMAGED ||
                                walk.errors[i] == TEXT_RAR_CRC_ERROR)
                        << walk.errors[i];
                } else if (i == spoilt) {
                    EXPECT_FALSE(walk.extracted[i].second.has_value());
                    EXPECT_EQ(walk.errors[i], c.error);
                } else if (i > spoilt && damagesTheRest) {
                    if (walk.extracted[i].second)
                        EXPECT_EQ(*walk.extracted[i].second, members[i].data);
                    else
                        EXPECT_NE(walk.errors[i], "");
                } else {
                    EXPECT_EQ(walk.extracted[i].second, std::optional(members[i].data));
                    EXPECT_EQ(walk.errors[i], "");
                }
            }
        }
    }
}

// Folders, symbolic and hard links and copies of other files are no members to read, whatever
// they are named: they are passed over, and the members after them read.
TEST_P(RarReaderTest, FoldersAndLinksArePassedOver) {
    const std::vector<RarMember> members = {
        {.name = "a.syx", .data = Payload(300, 1)},
        {.name = "folder.syx", .directory = true},
        {.name = "symbolic.syx", .data = BytesOf("a.syx"), .link = fixture::RarLink::Symbolic},
        {.name = "hard.syx", .data = BytesOf("a.syx"), .link = fixture::RarLink::Hard},
        {.name = "copy.syx", .data = BytesOf("a.syx"), .link = fixture::RarLink::Copy},
        {.name = "set/folder.syx", .directory = true},
        {.name = "c.syx", .data = Payload(400, 3)},
    };
    ASSERT_TRUE(reader->Open(WriteArchive(members)));
    const Walk walk = WalkArchive(*reader);
    EXPECT_EQ(walk.names, (std::vector<std::string>{"a.syx", "c.syx"}));
    ASSERT_EQ(walk.extracted.size(), 2u);
    EXPECT_EQ(walk.extracted[0].second, std::optional(members[0].data));
    EXPECT_EQ(walk.extracted[1].second, std::optional(members[6].data));
}

// A member claiming more than an image can be is refused before any of it is read, with a text
// for the user, and the reader goes on past it.
TEST_P(RarReaderTest, MemberClaimingTooMuchIsRefusedAndTheNextOneStillReads) {
    for (const uint64_t claim : {uint64_t{3000000000u}, uint64_t{64 * 1024 * 1024 + 1}}) {
        SCOPED_TRACE(claim);
        std::vector<RarMember> members = {
            {"big.syx", Payload(1000, 5), false, false, false, claim},
            {"next.syx", Payload(500, 6)},
        };
        ASSERT_TRUE(reader->Open(WriteArchive(members)));
        std::string name;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(reader->ReadHeader(name));
        EXPECT_FALSE(reader->Extract(bytes));
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(reader->ExtractError(), TEXT_RAR_MEMBER_TOO_LARGE);
        ASSERT_TRUE(reader->ReadHeader(name));
        EXPECT_EQ(name, "next.syx");
        ASSERT_TRUE(reader->Extract(bytes));
        EXPECT_EQ(bytes, members[1].data);
        EXPECT_EQ(reader->ExtractError(), "");
    }
}

// One data byte flipped inside a stored member: its bytes no longer match the CRC-32 its header
// stores. The member is refused as "CRC error", and the members around it still read.
TEST_P(RarReaderTest, MemberWhoseDataFailsItsCrcIsRefused) {
    const std::vector<RarMember> members = {
        {"a.syx", Payload(300, 1)},
        {"bad.syx", Payload(2000, 2)},
        {"c.syx", Payload(400, 3)},
    };
    for (const size_t flipAt : {size_t{0}, size_t{1000}, size_t{1999}}) {
        SCOPED_TRACE(flipAt);
        std::vector<uint8_t> archive = GetParam().build(members);
        const auto data = std::search(archive.begin(), archive.end(), members[1].data.begin(),
                                      members[1].data.end());
        ASSERT_NE(data, archive.end());
        data[static_cast<ptrdiff_t>(flipAt)] ^= 0x01;
        WriteFile(folder / "archive.rar", archive);
        ASSERT_TRUE(reader->Open(folder / "archive.rar"));

        std::string name;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(reader->ReadHeader(name));
        ASSERT_TRUE(reader->Extract(bytes));
        EXPECT_EQ(bytes, members[0].data);
        ASSERT_TRUE(reader->ReadHeader(name));
        EXPECT_FALSE(reader->Extract(bytes));
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(reader->ExtractError(), TEXT_RAR_CRC_ERROR);
        ASSERT_TRUE(reader->ReadHeader(name));
        EXPECT_EQ(name, "c.syx");
        ASSERT_TRUE(reader->Extract(bytes));
        EXPECT_EQ(bytes, members[2].data);
    }
}

TEST_P(RarReaderTest, DamagedOrCutStartIsRefusedByOpen) {
    std::vector<RarMember> damagedFirst = Collection();
    damagedFirst[0].damagedHeader = true;
    const std::vector<uint8_t> whole = GetParam().build(Collection());
    const size_t signatureOnly = whole[6] == 0 ? 7 : 8;

    EXPECT_FALSE(reader->Open(WriteArchive(damagedFirst)));
    EXPECT_FALSE(reader->Open(WriteArchive(Collection(), signatureOnly)));
    EXPECT_FALSE(reader->Open(WriteArchive(Collection(), signatureOnly + 5)));
    std::string name;
    EXPECT_FALSE(reader->ReadHeader(name));
}

TEST_P(RarReaderTest, ArchiveWithoutMembersOpensEmpty) {
    ASSERT_TRUE(reader->Open(WriteArchive({})));
    std::string name;
    EXPECT_FALSE(reader->ReadHeader(name));
}

TEST_P(RarReaderTest, ReopeningStartsFromTheFirstMember) {
    const std::string path = WriteArchive(Collection());
    ASSERT_TRUE(reader->Open(path));
    std::string name;
    ASSERT_TRUE(reader->ReadHeader(name));
    ASSERT_TRUE(reader->ReadHeader(name));
    ASSERT_TRUE(reader->Open(path));
    EXPECT_EQ(WalkArchive(*reader).names.size(), Collection().size() - 1);  // not the folder
    reader->Close();
    EXPECT_FALSE(reader->ReadHeader(name));
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(reader->Extract(bytes));
}

// The document extracts every member at open time; nothing may be left in the temporary folder,
// which is where a reader would put a member on its way to memory.
TEST_P(RarReaderTest, LeavesNothingInTheTemporaryFolder) {
    const std::string path = WriteArchive(Collection());
    const std::filesystem::path tmp = folder / "tmp";
    std::filesystem::create_directory(tmp);
    const char* saved = getenv("TMPDIR");
    const std::optional<std::string> previous =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("TMPDIR", tmp.c_str(), 1);

    ASSERT_TRUE(reader->Open(path));
    const Walk walk = WalkArchive(*reader);
    reader->Close();
    EXPECT_EQ(walk.extracted.size(), 4u);
    EXPECT_TRUE(std::filesystem::is_empty(tmp));

    if (previous)
        setenv("TMPDIR", previous->c_str(), 1);
    else
        unsetenv("TMPDIR");
}

INSTANTIATE_TEST_SUITE_P(Formats, RarReaderTest,
                         ::testing::Values(RarFormat{"Rar4", &fixture::BuildRar4},
                                           RarFormat{"SolidRar4", &fixture::BuildSolidRar4, true},
                                           RarFormat{"Rar5", &fixture::BuildRar5}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Solid RAR 4 archives -----------------------------------------------------------------------

// A solid archive as WinRAR flags one (stored here, which the readers decode all the same): a
// folder, a text file and names with folders and accents between its .syx members.
const std::vector<RarMember>& SolidMembers() {
    static const std::vector<RarMember> members = {
        {"a.syx", Payload(300, 1)},
        {"Presets", {}, true},
        {"notes.txt", BytesOf("notes")},
        {"Presets/b.syx", Payload(70000, 2)},
        {"Pr\xC3\xA9sets/c.syx", Payload(500, 3)},
        {"d.syx", Payload(6487, 4)},
    };
    return members;
}

// A program that stands in for unar: a shell script, made executable.
std::string WriteDecoder(const std::filesystem::path& path, const std::string& script) {
    WriteFile(path, BytesOf("#!/bin/sh\n" + script + "\n"));
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
}

class SolidRar4Test : public ::testing::Test {
  protected:
    void SetUp() override {
        // Where the decoder's private folder is made, to see that none is left.
        std::filesystem::create_directory(tmp);
        const char* saved = getenv("TMPDIR");
        previous = saved ? std::optional<std::string>(saved) : std::nullopt;
        setenv("TMPDIR", tmp.c_str(), 1);
    }
    void TearDown() override {
        if (previous)
            setenv("TMPDIR", previous->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    // Named so that it would be read as an option if its path were ever handed to the decoder.
    std::string WriteArchive(const std::vector<RarMember>& members) {
        const std::string path = folder / "-rf.rar";
        WriteFile(path, fixture::BuildSolidRar4(members));
        return path;
    }

    TempFolder folder;
    const std::filesystem::path tmp = folder / "tmp";
    std::optional<std::string> previous;
};

// unar reads every member, byte for byte; the names are those libarchive gives for the same
// archive when it is not solid, and nothing is left in the temporary folder.
TEST_F(SolidRar4Test, EveryMemberReadsThroughUnar) {
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/unar") ||
                std::filesystem::exists("/usr/local/bin/unar"))
        << "unar is not installed (dev.sh installs it)";
    std::unique_ptr<IRarReader> reader = MakeRarReader();
    ASSERT_TRUE(reader->Open(WriteArchive(SolidMembers())));
    const Walk walk = WalkArchive(*reader);
    reader->Close();
    EXPECT_EQ(walk.names, (std::vector<std::string>{"a.syx", "notes.txt", "Presets/b.syx",
                                                    "Pr\xC3\xA9sets/c.syx", "d.syx"}));
    const size_t syx[] = {0, 3, 4, 5};
    ASSERT_EQ(walk.extracted.size(), std::size(syx));
    for (size_t i = 0; i < std::size(syx); ++i) {
        SCOPED_TRACE(SolidMembers()[syx[i]].name);
        EXPECT_EQ(walk.errors[i], "");
        EXPECT_EQ(walk.extracted[i].second, std::optional(SolidMembers()[syx[i]].data));
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmp));

    WriteFile(folder / "plain.rar", fixture::BuildRar4(SolidMembers()));
    ASSERT_TRUE(reader->Open(folder / "plain.rar"));
    EXPECT_EQ(WalkArchive(*reader).names, walk.names);
}

// Without a decoder the first member still reads (it depends on none before it), and every
// other one says why it cannot.
TEST_F(SolidRar4Test, WithoutADecoderTheOthersSayWhy) {
    for (const std::shared_ptr<IRarDecoder>& decoder :
         {std::shared_ptr<IRarDecoder>(), MakeUnarDecoder("no-such-decoder-anywhere"),
          MakeUnarDecoder((folder / "missing").string())}) {
        std::unique_ptr<IRarReader> reader = MakeRarReaderWith(decoder);
        ASSERT_TRUE(reader->Open(WriteArchive(SolidMembers())));
        const Walk walk = WalkArchive(*reader);
        ASSERT_EQ(walk.extracted.size(), 4u);
        EXPECT_EQ(walk.extracted[0].second, std::optional(SolidMembers()[0].data));
        for (size_t i = 1; i < 4; ++i) {
            EXPECT_FALSE(walk.extracted[i].second.has_value());
            EXPECT_EQ(walk.errors[i], TEXT_RAR_NEEDS_DECODER);
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

// The decoder runs from an argument list, never sees the archive's path (which could be taken
// for an option), and reads the very file that was opened, as /dev/fd/3.
TEST_F(SolidRar4Test, TheDecoderReadsTheOpenedFileFromItsArguments) {
    const std::string archive = WriteArchive(SolidMembers());
    const std::shared_ptr<IRarDecoder> decoder = MakeUnarDecoder(
        WriteDecoder(folder / "show", "printf '%s\\n' \"$@\"; cat /dev/fd/3; echo \"$HOME\""));
    RegularFileError ignored = RegularFileError::None;
    const CRegularFile file = OpenRegularFile(archive, ignored);
    std::string why;
    std::unique_ptr<IRarDecodedStream> stream = decoder->Start(file, {3, 5}, why);
    ASSERT_TRUE(stream) << why;
    std::string output;
    char buffer[4096];
    ptrdiff_t got = 0;
    while ((got = stream->Read(reinterpret_cast<uint8_t*>(buffer), sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(got));
    const std::vector<uint8_t> bytes = fixture::BuildSolidRar4(SolidMembers());
    const std::string arguments = "-q\n-nr\n-k\nskip\n-o\n-\n-i\n--\n/dev/fd/3\n3\n5\n";
    ASSERT_GE(output.size(), arguments.size() + bytes.size());
    EXPECT_EQ(output.substr(0, arguments.size()), arguments);
    EXPECT_EQ(output.substr(arguments.size(), bytes.size()),
              std::string(bytes.begin(), bytes.end()));
    // Its home and working folder is a private one in the temporary folder, gone once it ends.
    const std::string rest = output.substr(arguments.size() + bytes.size());
    EXPECT_EQ(rest.rfind(tmp.string() + "/rar", 0), 0u) << rest;
    stream.reset();
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

// A decoder that goes wrong never makes a member read wrong, never fills the memory or the disk,
// and leaves nothing behind: what it wrote is checked against each member's CRC, reading stops
// at the members' sizes, it may write no file, and it is stopped when the reading ends.
TEST_F(SolidRar4Test, ADecoderThatGoesWrongReadsNothingWrong) {
    const std::filesystem::path outside = folder / "outside";
    const struct {
        const char* what;
        std::string script;
        const char* error;  // of the solid members
    } cases[] = {
        {"stops early", "head -c 100 /dev/fd/3", TEXT_RAR_DECODER_FAILED},
        {"is killed half way", "head -c 2000 /dev/zero; kill -9 $$", TEXT_RAR_DECODER_FAILED},
        {"writes without end", "exec cat /dev/zero", TEXT_RAR_CRC_ERROR},
        {"tries to write files",
         "echo x > written; echo x > \"$HOME/home\"; echo x > \"$TMPDIR/tmp\"; echo x > " +
             outside.string() + "; exec cat /dev/zero",
         TEXT_RAR_DECODER_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<IRarReader> reader =
            MakeRarReaderWith(MakeUnarDecoder(WriteDecoder(folder / "decoder", c.script)));
        ASSERT_TRUE(reader->Open(WriteArchive(SolidMembers())));
        const Walk walk = WalkArchive(*reader);
        reader->Close();
        ASSERT_EQ(walk.extracted.size(), 4u);
        EXPECT_EQ(walk.extracted[0].second, std::optional(SolidMembers()[0].data));
        for (size_t i = 1; i < 4; ++i) {
            EXPECT_FALSE(walk.extracted[i].second.has_value());
            EXPECT_EQ(walk.errors[i], c.error);
        }
        EXPECT_TRUE(std::filesystem::is_empty(tmp));
        EXPECT_TRUE(!std::filesystem::exists(outside) || std::filesystem::file_size(outside) == 0);
    }
}

// One empty member "name" in a ustar archive, checksum and all, so that a reader that had the
// tar format enabled would take it.
std::vector<uint8_t> UstarArchive(const std::string& name) {
    std::vector<uint8_t> tar(3 * 512, 0);
    auto field = [&tar](size_t at, const std::string& text) {
        std::copy(text.begin(), text.end(), tar.begin() + static_cast<ptrdiff_t>(at));
    };
    field(0, name);
    field(100, "0000644");
    field(108, "0000000");
    field(116, "0000000");
    field(124, "00000000000");
    field(136, "00000000000");
    field(148, "        ");
    tar[156] = '0';
    field(257, "ustar");
    field(263, "00");
    unsigned sum = 0;
    for (size_t i = 0; i < 512; ++i)
        sum += tar[i];
    char checksum[8];
    snprintf(checksum, sizeof checksum, "%06o", sum);
    field(148, checksum);
    tar[154] = 0;
    tar[155] = ' ';
    return tar;
}

// libarchive would wait in its open for a writer to a FIFO named like an archive: only regular
// files are opened.
TEST(RarReaderOpen, RefusesWhatIsNotARegularFile) {
    TempFolder folder;
    const std::string fifo = folder / "x.rar";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::unique_ptr<IRarReader> reader = MakeRarReader();
    bool opened = true;
    EXPECT_TRUE(ReturnsOnAFifo(fifo, [&] { opened = reader->Open(fifo); }));
    EXPECT_FALSE(opened);

    std::filesystem::create_directory(folder / "d.rar");
    EXPECT_FALSE(reader->Open(folder / "d.rar"));
    std::string name;
    EXPECT_FALSE(reader->ReadHeader(name));
}

// Open accepts RAR only: libarchive reads many formats, and a ZIP or tar file given a ".rar" name
// must not open as a collection.
TEST(RarReaderOpen, RefusesEverythingThatIsNotRar) {
    TempFolder folder;
    const std::string zipPath = folder / "zip.rar";
    fixture::WriteZip(zipPath, {{"a.syx", {1, 2, 3}}});
    WriteFile(folder / "tar.rar", UstarArchive("a.syx"));
    WriteFile(folder / "text.rar", BytesOf("Rar! is not enough\n"));
    WriteFile(folder / "preset.rar", {0xF0, 0x00, 0x01, 0x74, 0x03, 0xF7});
    WriteFile(folder / "empty.rar", {});
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"zip archive", zipPath},
        {"tar file", folder / "tar.rar"},
        {"text file", folder / "text.rar"},
        {"SysEx file", folder / "preset.rar"},
        {"empty file", folder / "empty.rar"},
        {"missing file", folder / "missing.rar"},
        {"folder", folder.path().string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<IRarReader> reader = MakeRarReader();
        EXPECT_FALSE(reader->Open(c.path));
        std::string name;
        EXPECT_FALSE(reader->ReadHeader(name));
    }
}

}  // namespace
