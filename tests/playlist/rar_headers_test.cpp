// The RAR 4 and RAR 5 header walks, fed archives whose bytes are written out here. The walks
// do not stop at wrong header CRCs, so those are left at zero (a RAR 4 file header's is only
// noted); the archives the fixture writes carry the right ones.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "RarFixture.h"
#include "SyxImages.h"
#include "rar/RarHeaders.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fixture::BytesOf;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Cut(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// --- RAR 5 ------------------------------------------------------------------------------------
// A block: header CRC-32 (4), header size (vint), then the header: type, flags (1 = extra area,
// 2 = data area), [extra size], [data size], the type's fields, the extra area.

const Bytes kRar5Mark = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
const Bytes kRar5Main = {0, 0, 0, 0, 0x03, 0x01, 0x00, 0x00};  // type 1, no flags, archive flags 0
const Bytes kRar5End = {0, 0, 0, 0, 0x03, 0x05, 0x00, 0x00};   // type 5, no flags, end flags 0

// "a.syx", 3 bytes stored, CRC-32 0x11223344. After type and flags: data size 3, file flags 4
// (CRC present), unpacked size 3, attributes 0x20, the CRC, compression 0, host OS 0, name.
const Bytes kRar5File = {0,    0,    0,    0,    0x12, 0x02, 0x02, 0x03, 0x04,
                         0x03, 0x20, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x05,
                         'a',  '.',  's',  'y',  'x',  0xAA, 0xBB, 0xCC};
// The same member with an extra area of one encryption record (size 3, type 1, two bytes).
const Bytes kRar5EncryptedFile = {0,    0,    0,    0,    0x17, 0x02, 0x03, 0x04, 0x03, 0x04, 0x03,
                                  0x20, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x05, 'a',  '.',  's',
                                  'y',  'x',  0x03, 0x01, 0x00, 0x00, 0xAA, 0xBB, 0xCC};
// The same member with a time record (type 3) in its extra area instead: not encrypted.
const Bytes kRar5TimedFile = {0,    0,    0,    0,    0x17, 0x02, 0x03, 0x04, 0x03, 0x04, 0x03,
                              0x20, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x05, 'a',  '.',  's',
                              'y',  'x',  0x03, 0x03, 0x00, 0x00, 0xAA, 0xBB, 0xCC};
// "b\c.syx", no CRC (file flags 0), no data area.
const Bytes kRar5FileInFolder = {0,    0,    0,    0,   0x0F, 0x02, 0x00, 0x00, 0x00, 0x20,
                                 0x00, 0x00, 0x07, 'b', '\\', 'c',  '.',  's',  'y',  'x'};
// "a.syx" continued in the next volume (header flag 0x10): its CRC is the whole file's.
const Bytes kRar5SplitFile = {0,    0,    0,    0,    0x12, 0x02, 0x12, 0x03, 0x04,
                              0x03, 0x20, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x05,
                              'a',  '.',  's',  'y',  'x',  0xAA, 0xBB, 0xCC};

struct Rar5Case {
    const char* what;
    Bytes bytes;
    std::vector<Rar5File> files;
    bool complete;
};

void ExpectFiles(const std::vector<Rar5File>& expected, const std::vector<Rar5File>& got) {
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].name, got[i].name) << "file " << i;
        EXPECT_EQ(expected[i].encrypted, got[i].encrypted) << "file " << i;
        EXPECT_EQ(expected[i].crc, got[i].crc) << "file " << i;
    }
}

TEST(RarHeadersTest, Rar5WalkFindsMembersTheirCrcEncryptionAndTheEnd) {
    const Rar5File a{"a.syx", false, 0x11223344u};
    const Rar5File encrypted{"a.syx", true, 0x11223344u};
    const Rar5File inFolder{"b/c.syx", false, std::nullopt};
    const Rar5File split{"a.syx", false, std::nullopt};
    const Bytes oneMember = Cat({kRar5Mark, kRar5Main, kRar5File, kRar5End});
    const Rar5Case cases[] = {
        {"empty archive", Cat({kRar5Mark, kRar5Main, kRar5End}), {}, true},
        {"one member", oneMember, {a}, true},
        {"members in order, data skipped",
         Cat({kRar5Mark, kRar5Main, kRar5File, kRar5FileInFolder, kRar5EncryptedFile, kRar5End}),
         {a, inFolder, encrypted},
         true},
        {"encryption record",
         Cat({kRar5Mark, kRar5Main, kRar5EncryptedFile, kRar5End}),
         {encrypted},
         true},
        {"other extra record", Cat({kRar5Mark, kRar5Main, kRar5TimedFile, kRar5End}), {a}, true},
        {"split file keeps no CRC",
         Cat({kRar5Mark, kRar5Main, kRar5SplitFile, kRar5End}),
         {split},
         true},
        // Damage and cuts: what was read before stays, and the end is not claimed.
        {"signature only", kRar5Mark, {}, false},
        {"cut in the signature", Cut(kRar5Mark, 5), {}, false},
        {"RAR 4 signature",
         Cat({{'R', 'a', 'r', '!', 0x1A, 0x07, 0x00}, kRar5Main, kRar5End}),
         {},
         false},
        {"no end block", Cat({kRar5Mark, kRar5Main, kRar5File}), {a}, false},
        {"cut inside a file header", Cut(oneMember, 16 + 10), {}, false},
        {"cut inside the end block", Cut(oneMember, oneMember.size() - 1), {a}, false},
        {"header size 0", Cat({kRar5Mark, {0, 0, 0, 0, 0x00, 0x05, 0x00, 0x00}}), {}, false},
        // 2 MiB + 1: larger than any header can be.
        {"header size over 2 MiB",
         Cat({kRar5Mark, {0, 0, 0, 0, 0x81, 0x80, 0x80, 0x01}, Bytes(64, 0)}),
         {},
         false},
        {"header size vint of ten bytes",
         Cat({kRar5Mark, {0, 0, 0, 0}, Bytes(10, 0xFF), {0x01, 0x05, 0x00, 0x00}}),
         {},
         false},
        {"header vint running off its header",
         Cat({kRar5Mark, {0, 0, 0, 0, 0x02, 0x05, 0x80}, kRar5End}),
         {},
         false},
        // Data size 2^63: the next header would lie past any file.
        {"data size past the end",
         Cat({kRar5Mark,
              {0, 0, 0, 0, 0x0D, 0x01, 0x02, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
               0x01, 0x00},
              kRar5End}),
         {},
         false},
        {"extra size larger than the header",
         Cat({kRar5Mark, {0, 0, 0, 0, 0x03, 0x05, 0x01, 0x04}, kRar5End}),
         {},
         false},
        // Name length 6 where 5 bytes are left.
        {"name running off the header",
         Cat({kRar5Mark,
              kRar5Main,
              {0, 0, 0, 0, 0x0D, 0x02, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x06, 'a', '.', 's', 'y',
               'x'},
              kRar5End}),
         {},
         false},
        // File flags 4 (CRC present), then only two bytes.
        {"CRC cut short",
         Cat({kRar5Mark,
              kRar5Main,
              {0, 0, 0, 0, 0x07, 0x02, 0x00, 0x04, 0x00, 0x20, 0x44, 0x33},
              kRar5End}),
         {},
         false},
    };
    for (const Rar5Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMemoryBytes bytes(c.bytes);
        const Rar5Layout layout = WalkRar5Headers(bytes);
        ExpectFiles(c.files, layout.files);
        EXPECT_EQ(c.complete, layout.complete);
    }
}

// --- RAR 4 ------------------------------------------------------------------------------------
// A block: HEAD_CRC (2), HEAD_TYPE (1), HEAD_FLAGS (2), HEAD_SIZE (2), then, with flag 0x8000,
// the data size (4), then the type's fields. A file header's fields after the data size:
// UNP_SIZE (4), HOST_OS (1), FILE_CRC (4), FTIME (4), UNP_VER (1), METHOD (1), NAME_SIZE (2),
// ATTR (4), [HIGH_PACK_SIZE (4), HIGH_UNP_SIZE (4) with flag 0x0100], the name.

const Bytes kRar4Mark = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
const Bytes kRar4Main = {0, 0, 0x73, 0x00, 0x00, 0x0D, 0x00, 0, 0, 0, 0, 0, 0};
const Bytes kRar4End = {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};

// A file header of 37 bytes for "a.syx" with the given flags (0x8000 added), followed by its 3
// bytes of data, CRC-32 0x11223344.
Bytes Rar4Member(uint8_t lowFlags) {
    return {0,    0,    0x74, lowFlags, 0x80, 0x25, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00,
            0x00, 0x00, 0x44, 0x33,     0x22, 0x11, 0,    0,    0,    0,    0x1D, 0x30, 0x05, 0x00,
            0x20, 0x00, 0x00, 0x00,     'a',  '.',  's',  'y',  'x',  0xAA, 0xBB, 0xCC};
}

// Flag 0x0100: a 45-byte header with HIGH_PACK_SIZE 0 and HIGH_UNP_SIZE 1.
const Bytes kRar4LargeFile = {
    0,    0,    0x74, 0x00, 0x81, 0x2D, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00,
    0x44, 0x33, 0x22, 0x11, 0,    0,    0,    0,    0x1D, 0x30, 0x05, 0x00, 0x20, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 'a',  '.',  's',  'y',  'x',  0xAA, 0xBB, 0xCC};

// With HIGH_PACK_SIZE 0xFFFFFFFF and pack size 0xFFFFFFFF, the block would end past 2^64.
const Bytes kRar4EndlessFile = {
    0,    0,    0x74, 0x00, 0x81, 0x2D, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00,
    0x00, 0x44, 0x33, 0x22, 0x11, 0,    0,    0,    0,    0x1D, 0x30, 0x05, 0x00, 0x20, 0x00,
    0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 'a',  '.',  's',  'y',  'x'};

// A file header of only its 11 first bytes (long block, 2 bytes of data): too short for fields.
const Bytes kRar4BareFile = {0,    0,    0x74, 0x00, 0x80, 0x0B, 0x00,
                             0x02, 0x00, 0x00, 0x00, 0xAA, 0xBB};

struct Rar4Case {
    const char* what;
    Bytes bytes;
    size_t prefixSize;  // of the archive's first bytes
    std::vector<Rar4File> files;
};

TEST(RarHeadersTest, Rar4WalkFindsEachFileBlockItsSizeAndCrc) {
    // The first file block starts after the signature (7) and the main header (13).
    const Rar4File a{20, 60, false, 3, 0x11223344u};
    const Bytes oneMember = Cat({kRar4Mark, kRar4Main, Rar4Member(0x00), kRar4End});
    const Rar4Case cases[] = {
        {"empty archive", Cat({kRar4Mark, kRar4Main, kRar4End}), 20, {}},
        {"one member", oneMember, 20, {a}},
        {"members in order, data skipped",
         Cat({kRar4Mark, kRar4Main, Rar4Member(0x00), kRar4BareFile, Rar4Member(0x00), kRar4End}),
         20,
         {a, {60, 73, false, 0, std::nullopt}, {73, 113, false, 3, 0x11223344u}}},
        {"continued from the last volume",
         Cat({kRar4Mark, kRar4Main, Rar4Member(0x01), kRar4End}),
         20,
         {{20, 60, true, 3, std::nullopt}}},
        {"continued in the next volume",
         Cat({kRar4Mark, kRar4Main, Rar4Member(0x02), kRar4End}),
         20,
         {{20, 60, false, 3, std::nullopt}}},
        {"high words of large sizes",
         Cat({kRar4Mark, kRar4Main, kRar4LargeFile, kRar4End}),
         20,
         {{20, 68, false, 3 + (uint64_t{1} << 32), 0x11223344u}}},
        {"no main header",
         Cat({kRar4Mark, Rar4Member(0x00), kRar4End}),
         0,
         {{7, 47, false, 3, 0x11223344u}}},
        {"no end block", Cat({kRar4Mark, kRar4Main, Rar4Member(0x00)}), 20, {a}},
        // Damage and cuts: what was read before stays.
        {"RAR 5 signature", Cat({kRar5Mark, kRar4Main, Rar4Member(0x00), kRar4End}), 0, {}},
        {"cut inside a file header", Cut(oneMember, 20 + 30), 20, {}},
        {"cut inside the main header", Cut(oneMember, 7 + 5), 0, {}},
        {"header size under 7",
         Cat({kRar4Mark, kRar4Main, {0, 0, 0x74, 0x00, 0x80, 0x06, 0x00}, Rar4Member(0x00)}),
         20,
         {}},
        {"data size in a header under 11",
         Cat({kRar4Mark,
              kRar4Main,
              {0, 0, 0x74, 0x00, 0x80, 0x0A, 0x00, 0, 0, 0},
              Rar4Member(0x00)}),
         20,
         {}},
        {"block ending past 2^64", Cat({kRar4Mark, kRar4Main, kRar4EndlessFile, kRar4End}), 20, {}},
    };
    for (const Rar4Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMemoryBytes bytes(c.bytes);
        const Rar4Layout layout = WalkRar4Headers(bytes);
        EXPECT_EQ(Bytes(c.bytes.begin(), c.bytes.begin() + static_cast<ptrdiff_t>(c.prefixSize)),
                  layout.prefix);
        ASSERT_EQ(c.files.size(), layout.files.size());
        for (size_t i = 0; i < c.files.size(); ++i) {
            EXPECT_EQ(c.files[i].blockStart, layout.files[i].blockStart) << "file " << i;
            EXPECT_EQ(c.files[i].blockEnd, layout.files[i].blockEnd) << "file " << i;
            EXPECT_EQ(c.files[i].splitBefore, layout.files[i].splitBefore) << "file " << i;
            EXPECT_EQ(c.files[i].unpackedSize, layout.files[i].unpackedSize) << "file " << i;
            EXPECT_EQ(c.files[i].crc, layout.files[i].crc) << "file " << i;
        }
    }
}

TEST(RarHeadersTest, Rar4MemberArchiveIsPrefixBlockAndEnd) {
    const Bytes second = Rar4Member(0x00);
    const Bytes archive = Cat({kRar4Mark, kRar4Main, Rar4Member(0x00), second, kRar4End});
    CMemoryBytes walked(archive);
    const Rar4Layout layout = WalkRar4Headers(walked);
    ASSERT_EQ(2u, layout.files.size());

    CMemoryBytes source(archive);
    EXPECT_EQ(Cat({kRar4Mark, kRar4Main, second, kRar4End}),
              Rar4MemberArchive(source, layout, layout.files[1], 40));

    const struct {
        const char* what;
        Rar4Layout layout;
        Rar4File file;
        uint64_t maxBlockLength;
    } refusals[] = {
        {"block longer than allowed", layout, layout.files[1], 39},
        {"no main header", Rar4Layout{{}, layout.files}, layout.files[1], 40},
        {"block past the end", layout, {100, 140, false, 3, std::nullopt}, 40},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        CMemoryBytes bytes(archive);
        EXPECT_TRUE(Rar4MemberArchive(bytes, r.layout, r.file, r.maxBlockLength).empty());
    }
}

// Read from a file, the walks see what they see in memory, across refills of the file buffer and
// skips over data longer than it.
TEST(RarHeadersTest, WalksReadFilesLikeMemory) {
    Bytes rar5 = Cat({kRar5Mark, kRar5Main});
    // "big.syx", 100000 bytes of data (vint A0 8D 06), no CRC; then "a.syx" and the end.
    const Bytes bigHeader = {0,    0,    0,    0,    0x14, 0x02, 0x02, 0xA0, 0x8D,
                             0x06, 0x00, 0xA0, 0x8D, 0x06, 0x20, 0x00, 0x00, 0x07,
                             'b',  'i',  'g',  '.',  's',  'y',  'x'};
    rar5 = Cat({rar5, bigHeader, Bytes(100000, 0x5A), kRar5File, kRar5End});
    // A long block of 100000 bytes (data size A0 86 01 00) before the member.
    const Bytes rar4 = Cat({kRar4Mark,
                            kRar4Main,
                            {0, 0, 0x7A, 0x00, 0x80, 0x0B, 0x00},
                            {0xA0, 0x86, 0x01, 0x00},
                            Bytes(100000, 0x5A),
                            Rar4Member(0),
                            kRar4End});

    TempFolder folder;
    WriteFile(folder / "a.rar", rar5);
    WriteFile(folder / "b.rar", rar4);
    const int fd5 = open((folder / "a.rar").c_str(), O_RDONLY | O_CLOEXEC);
    const int fd4 = open((folder / "b.rar").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd5, 0);
    ASSERT_GE(fd4, 0);

    CFileBytes file5(fd5);
    const Rar5Layout fromFile5 = WalkRar5Headers(file5);
    EXPECT_TRUE(fromFile5.complete);
    ExpectFiles({{"big.syx", false, std::nullopt}, {"a.syx", false, 0x11223344u}}, fromFile5.files);

    CFileBytes file4(fd4);
    const Rar4Layout fromFile4 = WalkRar4Headers(file4);
    ASSERT_EQ(1u, fromFile4.files.size());
    EXPECT_EQ(100031u, fromFile4.files[0].blockStart);
    EXPECT_EQ(0x11223344u, fromFile4.files[0].crc);
    CFileBytes member(fd4);
    EXPECT_EQ(Cat({kRar4Mark, kRar4Main, Rar4Member(0), kRar4End}),
              Rar4MemberArchive(member, fromFile4, fromFile4.files[0], 40));

    // Nothing past the end, however far a header says to skip.
    CFileBytes past(fd4);
    past.Skip(UINT64_MAX);
    past.Skip(1);
    uint8_t byte = 0;
    EXPECT_FALSE(past.Read(&byte, 1));
    close(fd5);
    close(fd4);
}

// RAR 4 names: narrow bytes, UTF-8 in place of them, or a narrow name and a zero byte followed by
// the packed Unicode form, whose four codes make a character of a low byte, of a low byte and
// the common high byte, of two bytes, or runs of characters from the narrow name (as they are,
// or moved by a correction into the high byte's page).
TEST(RarHeadersTest, Rar4NamesDecodeToUtf8) {
    const struct {
        const char* what;
        Bytes field;
        bool unicode;
        std::string name;
    } cases[] = {
        {"narrow", BytesOf("Presets\\a.syx"), false, "Presets/a.syx"},
        {"UTF-8 without a zero byte", BytesOf("Pr\xC3\xA9sets\\x.syx"), true,
         "Pr\xC3\xA9sets/x.syx"},
        {"each of the four codes",
         Cat({BytesOf("___cho.syx"), {0x00, 0x20, 0x1B, 0xC9, 0xAC, 0xE5, 0x65, 0x05}}), true,
         "\xC3\x89\xE2\x82\xAC\xE6\x97\xA5"
         "cho.syx"},
        {"a run with a correction", Cat({BytesOf("Aa"), {0x00, 0x04, 0xC0, 0x80, 0xD5}}), true,
         "\xD0\x96\xD0\xB6"},
        {"packed form cut short", Cat({BytesOf("ab"), {0x00, 0x04, 0xAA}}), true, ""},
        {"run past the narrow name", Cat({BytesOf("ab"), {0x00, 0x00, 0xC0, 0x01}}), true, "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodeRar4Name(c.field.data(), c.field.size(), c.unicode), c.name);
    }
}

// What the RAR 4 walk tells of each file: its name, whether its data goes on from the files
// before it (as WinRAR flags a solid archive), whether it is a folder, a link, encrypted or split,
// and whether its header is intact.
TEST(RarHeadersTest, Rar4WalkTellsWhatEachFileIs) {
    using fixture::RarMember;
    const std::vector<RarMember> members = {
        {.name = "a.syx", .data = {1}},
        {.name = "set", .directory = true},
        {.name = "link.syx", .data = BytesOf("a.syx"), .link = fixture::RarLink::Symbolic},
        {.name = "locked.syx", .data = {2}, .encrypted = true},
        {.name = "set/\xC3\xA9.syx", .data = {3}, .splitAfter = true},
        {.name = "damaged.syx", .data = {4}, .damagedHeader = true},
    };
    for (const bool solid : {false, true}) {
        SCOPED_TRACE(solid ? "solid" : "not solid");
        const Bytes archive =
            solid ? fixture::BuildSolidRar4(members) : fixture::BuildRar4(members);
        CMemoryBytes bytes(archive);
        const Rar4Layout layout = WalkRar4Headers(bytes);
        EXPECT_EQ(layout.solid, solid);
        ASSERT_EQ(layout.files.size(), members.size());
        for (size_t i = 0; i < members.size(); ++i) {
            const Rar4File& file = layout.files[i];
            SCOPED_TRACE(members[i].name);
            EXPECT_EQ(file.name, members[i].name);
            EXPECT_EQ(file.solid, solid && i > 0);
            EXPECT_EQ(file.directory, members[i].directory);
            EXPECT_EQ(file.link, members[i].link != fixture::RarLink::None);
            EXPECT_EQ(file.encrypted, members[i].encrypted);
            EXPECT_EQ(file.splitAfter, members[i].splitAfter);
            EXPECT_EQ(file.intact, !members[i].damagedHeader);
        }
    }
}

}  // namespace
