#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "FifoCall.h"
#include "SyxImages.h"
#include "ZipFixture.h"
#include "common/TimeZone.h"
#include "zip/ZipArchive.h"

using fixture::BytesOf;
using fixture::Payload;
using Result = CZipArchive::ReadResult;

namespace {

struct ReadBack {
    Result result;
    std::vector<uint8_t> bytes;
    std::string name;
    std::string error;
};

ReadBack Read(const CZipArchive& zip, uint64_t index) {
    ReadBack r{};
    r.result = zip.ReadMember(index, r.bytes, r.name, r.error);
    return r;
}

// The largest member the reader accepts unless told otherwise.
constexpr uint32_t kLimit = 64 * 1024 * 1024;

// One member compressed with `method` by libzip itself, as an archiving tool would write it.
std::vector<uint8_t> ZipWithMethod(const std::string& path, const std::vector<uint8_t>& data,
                                   int32_t method) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        throw std::runtime_error("zip_open failed");
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    const zip_int64_t index = source ? zip_file_add(archive, "bomb.syx", source, 0) : -1;
    if (index < 0 ||
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0) != 0 ||
        zip_close(archive) != 0) {
        if (index < 0 && source)
            zip_source_free(source);
        zip_discard(archive);
        throw std::runtime_error("writing the archive failed");
    }
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes the one member of a libzip-written archive claim `size` uncompressed bytes, in its local
// header and in the central directory.
void ClaimSize(std::vector<uint8_t>& archive, uint32_t size) {
    auto put = [&archive, size](size_t at) { std::memcpy(archive.data() + at, &size, 4); };
    put(22);  // local header: uncompressed size
    static const uint8_t kCentral[4] = {0x50, 0x4B, 0x01, 0x02};
    auto central = std::search(archive.begin(), archive.end(), kCentral, kCentral + 4);
    ASSERT_NE(central, archive.end());
    put(static_cast<size_t>(central - archive.begin()) + 24);
}

class ZipArchiveTest : public ::testing::Test {
  protected:
    TempFolder folder;
    CZipArchive zip;
    std::string error;
};

TEST_F(ZipArchiveTest, FindsSyxMembersInDirectoryOrderWhateverTheirCaseOrFolder) {
    const std::vector<uint8_t> a = Payload(6487, 1), b = Payload(300, 2);
    const std::string path = folder / "set.zip";
    fixture::WriteZip(path, {{"presets/", {}},
                             {"presets/A.syx", a, true},
                             {"readme.txt", BytesOf("read me"), true},
                             {"B.SYX", b, false}});

    ASSERT_TRUE(zip.Open(path, error)) << error;
    EXPECT_EQ(zip.FindMembers("*.syx"), (std::vector<uint64_t>{1, 3}));
    EXPECT_EQ(zip.MemberName(1), "presets/A.syx");
    EXPECT_EQ(zip.MemberName(3), "B.SYX");
    EXPECT_EQ(zip.MemberName(99), "");

    const ReadBack first = Read(zip, 1);  // deflated
    EXPECT_EQ(first.result, Result::Ok) << first.error;
    EXPECT_EQ(first.name, "presets/A.syx");
    EXPECT_EQ(first.bytes, a);
    const ReadBack second = Read(zip, 3);  // stored
    EXPECT_EQ(second.result, Result::Ok) << second.error;
    EXPECT_EQ(second.name, "B.SYX");
    EXPECT_EQ(second.bytes, b);
}

// The caller may rewrite the bytes it was given (the sender retargets presets in place); the
// next read must start again from the archive.
TEST_F(ZipArchiveTest, EveryReadDecompressesAFreshCopy) {
    const std::vector<uint8_t> a = Payload(2000, 3);
    const std::string path = folder / "one.zip";
    fixture::WriteZip(path, {{"a.syx", a, true}});
    ASSERT_TRUE(zip.Open(path, error)) << error;

    ReadBack first = Read(zip, 0);
    ASSERT_EQ(first.result, Result::Ok);
    first.bytes.assign(first.bytes.size(), 0x7F);
    EXPECT_EQ(Read(zip, 0).bytes, a);
}

TEST_F(ZipArchiveTest, ArchiveWithoutSyxMembersOpensButFindsNothing) {
    const std::string path = folder / "docs.zip";
    fixture::WriteZip(path, {{"readme.txt", BytesOf("text")}, {"syx/", {}}, {"a.syx.bak", {1}}});
    ASSERT_TRUE(zip.Open(path, error)) << error;
    EXPECT_TRUE(zip.FindMembers("*.syx").empty());
}

TEST_F(ZipArchiveTest, OpeningAnotherArchiveClosesTheFirst) {
    const std::string first = folder / "first.zip", second = folder / "second.zip";
    fixture::WriteZip(first, {{"one.syx", {1}}});
    fixture::WriteZip(second, {{"two.syx", {2}}, {"three.syx", {3}}});
    ASSERT_TRUE(zip.Open(first, error));
    ASSERT_TRUE(zip.Open(second, error));
    EXPECT_EQ(zip.MemberName(0), "two.syx");
    EXPECT_EQ(zip.FindMembers("*.syx").size(), 2u);

    zip.Close();
    EXPECT_TRUE(zip.FindMembers("*").empty());
    EXPECT_EQ(Read(zip, 0).result, Result::CannotOpen);
}

TEST_F(ZipArchiveTest, FilesThatAreNotReadableArchivesGiveTheReadersErrorText) {
    std::vector<uint8_t> truncated = fixture::BuildRawZip({{"a.syx", Payload(500, 4)}});
    truncated.resize(truncated.size() - 10);  // the end of central directory record is cut
    WriteFile(folder / "notes.zip", BytesOf("this is not an archive\n"));
    WriteFile(folder / "empty.zip", {});
    WriteFile(folder / "cut.zip", truncated);
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"text file", folder / "notes.zip"},       {"empty file", folder / "empty.zip"},
        {"truncated archive", folder / "cut.zip"}, {"missing file", folder / "missing.zip"},
        {"folder", folder.path().string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An archive that was open before must not survive a failed open.
        fixture::WriteZip(folder / "good.zip", {{"a.syx", {1}}});
        ASSERT_TRUE(zip.Open(folder / "good.zip", error));

        EXPECT_FALSE(zip.Open(c.path, error));
        EXPECT_FALSE(error.empty());
        EXPECT_LE(error.size(), 259u);
        EXPECT_TRUE(zip.FindMembers("*").empty());
    }
}

// Members that the reader must refuse with a description, each followed by a sound member that
// must still read: a refusal leaves nothing open behind it.
TEST_F(ZipArchiveTest, DamagedOrUnsupportedMembersAreErrorsAndLaterMembersStillRead) {
    const std::vector<uint8_t> data = Payload(4000, 5);
    const uint32_t goodCrc = fixture::Crc32(data);
    const struct {
        const char* what;
        fixture::RawZipMember member;
    } cases[] = {
        {"stored, wrong CRC", {"bad.syx", data, 0, false, goodCrc ^ 1}},
        {"deflated, wrong CRC", {"bad.syx", data, 8, false, goodCrc ^ 1}},
        {"encrypted", {"bad.syx", data, 0, true}},
        {"encrypted and deflated", {"bad.syx", data, 8, true}},
        {"unsupported method (PPMd)", {"bad.syx", data, 98}},
        {"unknown method", {"bad.syx", data, 200}},
        {"stored, claims 3 GB", {"bad.syx", data, 0, false, {}, 3000000000u}},
        {"deflated, claims 3 GB", {"bad.syx", data, 8, false, {}, 3000000000u}},
        {"deflated, claims 4 GB - 2", {"bad.syx", data, 8, false, {}, 0xFFFFFFFEu}},
        {"deflated, claims 1 MB", {"bad.syx", data, 8, false, {}, 1000000u}},
        {"deflated, claims fewer bytes", {"bad.syx", data, 8, false, {}, 3000u}},
        {"stored, claims fewer bytes", {"bad.syx", data, 0, false, {}, 3000u}},
        {"stored, claims 64 MB + 1", {"bad.syx", data, 0, false, {}, kLimit + 1}},
        {"bzip2, claims 64 MB + 1", {"bad.syx", data, 12, false, {}, kLimit + 1}},
        {"xz, claims 64 MB + 1", {"bad.syx", data, 95, false, {}, kLimit + 1}},
        {"zstd, claims 64 MB + 1", {"bad.syx", data, 93, false, {}, kLimit + 1}},
    };
    const std::vector<uint8_t> good = Payload(700, 6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder / "crafted.zip";
        WriteFile(path, fixture::BuildRawZip({c.member, {"good.syx", good, 8}}));
        ASSERT_TRUE(zip.Open(path, error)) << error;
        ASSERT_EQ(zip.FindMembers("*.syx"), (std::vector<uint64_t>{0, 1}));

        const ReadBack bad = Read(zip, 0);
        EXPECT_EQ(bad.result, Result::Error);
        EXPECT_FALSE(bad.error.empty());
        EXPECT_LE(bad.error.size(), 259u);
        EXPECT_TRUE(bad.bytes.empty());

        const ReadBack later = Read(zip, 1);
        EXPECT_EQ(later.result, Result::Ok) << later.error;
        EXPECT_EQ(later.bytes, good);
        // And the refused member is refused the same way a second time.
        EXPECT_EQ(Read(zip, 0).result, Result::Error);
    }
}

// Archives with one member of zeros, the kind a few kilobytes can hold gigabytes of, written by
// libzip with every method it can write here. The limit is lowered so the members stay small:
// a member one byte past it is refused, one at the limit reads whole.
TEST_F(ZipArchiveTest, MembersPastTheSizeLimitAreRefusedWhateverTheirMethod) {
    constexpr uint32_t kTestLimit = 256 * 1024;
    const struct {
        const char* what;
        int32_t method;
    } methods[] = {{"stored", ZIP_CM_STORE},
                   {"deflate", ZIP_CM_DEFLATE},
                   {"bzip2", ZIP_CM_BZIP2},
                   {"xz", ZIP_CM_XZ},
                   {"zstd", 93 /* ZIP_CM_ZSTD */}};
    zip.SetMemberSizeLimit(kTestLimit);
    for (const auto& m : methods) {
        if (!zip_compression_method_supported(m.method, 1))
            continue;
        for (const uint32_t size : {kTestLimit, kTestLimit + 1}) {
            SCOPED_TRACE(std::string(m.what) + ", " + std::to_string(size) + " bytes");
            const std::string path = folder / "zeros.zip";
            ZipWithMethod(path, std::vector<uint8_t>(size, 0), m.method);
            ASSERT_TRUE(zip.Open(path, error)) << error;
            const ReadBack r = Read(zip, 0);
            if (size <= kTestLimit) {
                EXPECT_EQ(r.result, Result::Ok) << r.error;
                EXPECT_EQ(r.bytes.size(), size);
            } else {
                EXPECT_EQ(r.result, Result::Error);
                EXPECT_EQ(r.error, TEXT_MEMBER_TOO_LARGE);
                EXPECT_TRUE(r.bytes.empty());
            }
        }
    }
}

// A bomb that lies about its size: 8 MB of zeros in BZIP2 claiming 1,000 bytes. The reader stops
// one byte past the claim instead of inflating the rest.
TEST_F(ZipArchiveTest, MemberThatInflatesPastItsClaimIsRefused) {
    const std::string path = folder / "bomb.zip";
    std::vector<uint8_t> archive =
        ZipWithMethod(path, std::vector<uint8_t>(8 * 1024 * 1024, 0), ZIP_CM_BZIP2);
    ClaimSize(archive, 1000);
    WriteFile(path, archive);
    ASSERT_TRUE(zip.Open(path, error)) << error;
    const ReadBack r = Read(zip, 0);
    EXPECT_EQ(r.result, Result::Error);
    EXPECT_EQ(r.error, "Member is longer than its declared size");
    EXPECT_TRUE(r.bytes.empty());
}

// A FIFO or a folder named like an archive is refused before anything reads it: libzip would
// wait in its open for a writer that never comes.
TEST_F(ZipArchiveTest, OnlyRegularFilesAreOpened) {
    const std::string fifo = folder / "x.zip";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    bool opened = true;
    EXPECT_TRUE(ReturnsOnAFifo(fifo, [&] { opened = zip.Open(fifo, error); }));
    EXPECT_FALSE(opened);
    EXPECT_EQ(error, TEXT_NOT_A_REGULAR_FILE);

    const std::string dir = folder / "d.zip";
    std::filesystem::create_directory(dir);
    EXPECT_FALSE(zip.Open(dir, error));
    EXPECT_EQ(error, TEXT_NOT_A_REGULAR_FILE);
    EXPECT_TRUE(zip.FindMembers("*").empty());
}

// What the user reads when the archive cannot even be opened.
TEST_F(ZipArchiveTest, OpenFailuresSayWhy) {
    fixture::WriteZip(folder / "one.zip", {{"a.syx", {1, 2, 3}}});
    std::filesystem::create_directory(folder / "d.zip");
    const struct {
        std::string path;
        const char* error;
    } cases[] = {
        {folder / "missing.zip", "No such file"},
        {folder / "one.zip" / "inner.zip", "Can't open file: Not a directory"},
        {folder / "d.zip", "Not a regular file"},
        {"/dev/null", "Not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(zip.Open(c.path, error));
        EXPECT_EQ(c.error, error);
    }
}

// Other data before the archive: a self-extracting program, or anything put in front of an
// archive whose offsets count from its own start (`cat stub archive.zip`), which unzip reads with
// a warning. Every member reads as it was stored, also through a second reader of the same file
// (the item list's); an archive that cannot be read from there either names the data before it.
TEST_F(ZipArchiveTest, ArchiveWithDataBeforeItReads) {
    const std::vector<fixture::RawZipMember> members = {{"a.syx", Payload(700, 1)},
                                                        {"set/b.syx", Payload(3000, 2), 8}};
    const std::vector<uint8_t> archive = fixture::BuildRawZip(members);
    std::vector<uint8_t> stub = BytesOf("#!/bin/sh\nexec unzip \"$0\"\n");
    stub.resize(4096, 0);
    for (const std::vector<uint8_t>& before : {stub, BytesOf("x"), BytesOf("PK\x05\x06")}) {
        SCOPED_TRACE(before.size());
        std::vector<uint8_t> bytes = before;
        bytes.insert(bytes.end(), archive.begin(), archive.end());
        WriteFile(folder / "sfx.zip", bytes);
        ASSERT_TRUE(zip.Open(folder / "sfx.zip", error)) << error;
        ASSERT_EQ(zip.FindMembers("*.syx"), (std::vector<uint64_t>{0, 1}));
        CZipArchive second;
        ASSERT_TRUE(second.Open(zip.File(), error)) << error;
        for (uint64_t index : {0u, 1u}) {
            for (const CZipArchive* reader : {&zip, &second}) {
                const ReadBack r = Read(*reader, index);
                ASSERT_EQ(r.result, Result::Ok) << r.error;
                EXPECT_EQ(r.name, members[index].name);
                EXPECT_EQ(r.bytes, members[index].data);
            }
        }
    }

    // The central directory damaged as well: the reader's error, and the data before it named.
    std::vector<uint8_t> damaged = stub;
    damaged.insert(damaged.end(), archive.begin(), archive.end());
    static const uint8_t kCentral[4] = {0x50, 0x4B, 0x01, 0x02};
    const auto central = std::search(damaged.begin() + 4096, damaged.end(), kCentral, kCentral + 4);
    ASSERT_NE(central, damaged.end());
    central[0] = 'X';
    WriteFile(folder / "sfx.zip", damaged);
    EXPECT_FALSE(zip.Open(folder / "sfx.zip", error));
    EXPECT_NE(error.find("4096 bytes of other data before the archive"), std::string::npos)
        << error;
}

TEST_F(ZipArchiveTest, IndexOutsideTheArchiveCannotBeOpened) {
    const std::string path = folder / "one.zip";
    fixture::WriteZip(path, {{"a.syx", {1, 2, 3}}});
    ASSERT_TRUE(zip.Open(path, error));
    for (uint64_t index : {uint64_t{1}, uint64_t{65536}, uint64_t{1} << 32, ~uint64_t{0}}) {
        SCOPED_TRACE(index);
        const ReadBack r = Read(zip, index);
        EXPECT_EQ(r.result, Result::CannotOpen);
        EXPECT_TRUE(r.bytes.empty());
    }
    EXPECT_EQ(Read(zip, 0).result, Result::Ok);
}

// Past 65,535 members an index that were cut to 16 bits would name another member; every
// member beyond that boundary must come back as itself.
TEST_F(ZipArchiveTest, MembersBeyondSixteenBitIndexesReadAsThemselves) {
    constexpr uint64_t kCount = 65536 + 40;
    std::vector<fixture::ZipMember> members;
    members.reserve(kCount);
    for (uint64_t i = 0; i < kCount; ++i) {
        const std::string id = std::to_string(i);
        members.push_back({"m/" + id + (i % 2 ? ".syx" : ".SYX"), BytesOf("member " + id), false});
    }
    const std::string path = folder / "huge.zip";
    fixture::WriteZip(path, members);

    ASSERT_TRUE(zip.Open(path, error)) << error;
    const std::vector<uint64_t> found = zip.FindMembers("*.syx");
    ASSERT_EQ(found.size(), kCount);
    EXPECT_EQ(found.back(), kCount - 1);
    for (uint64_t index : {uint64_t{0}, uint64_t{65535}, uint64_t{65536}, uint64_t{65537},
                           uint64_t{65536 + 17}, kCount - 1}) {
        SCOPED_TRACE(index);
        const ReadBack r = Read(zip, index);
        ASSERT_EQ(r.result, Result::Ok) << r.error;
        EXPECT_EQ(r.name, members[index].name);
        EXPECT_EQ(r.bytes, members[index].data);
    }

    // With its ZIP64 end records, the same archive after other data still reads.
    std::vector<uint8_t> bytes = BytesOf("stub");
    std::ifstream in(path, std::ios::binary);
    bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    WriteFile(folder / "sfx.zip", bytes);
    ASSERT_TRUE(zip.Open(folder / "sfx.zip", error)) << error;
    ASSERT_EQ(zip.FindMembers("*.syx").size(), kCount);
    const ReadBack last = Read(zip, kCount - 1);
    ASSERT_EQ(last.result, Result::Ok) << last.error;
    EXPECT_EQ(last.bytes, members[kCount - 1].data);
}

// The program settles the time zone at start so that reading a ZIP's member times does not look
// at /etc/localtime once per member (see bench/zip_open_bench). The zone itself must not change:
// a local time reads the same before and after, and a TZ the user set is kept.
TEST(SettleTimeZone, KeepsTheZoneTheUserHas) {
    const char* saved = getenv("TZ");
    const std::optional<std::string> previous =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    const auto localTime = [] {
        tm when{};
        when.tm_year = 2020 - 1900;
        when.tm_mon = 6;
        when.tm_mday = 1;
        when.tm_hour = 12;
        when.tm_isdst = -1;
        return mktime(&when);
    };

    unsetenv("TZ");
    tzset();
    const time_t unset = localTime();
    SettleTimeZone();
    EXPECT_EQ(localTime(), unset);
    ASSERT_NE(getenv("TZ"), nullptr);

    setenv("TZ", "XYZ+5", 1);
    tzset();
    const time_t own = localTime();
    SettleTimeZone();
    EXPECT_STREQ(getenv("TZ"), "XYZ+5");
    EXPECT_EQ(localTime(), own);

    if (previous)
        setenv("TZ", previous->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(WildcardMatch, Table) {
    const struct {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"*.syx", "a.syx", true},
        {"*.syx", "A.SYX", true},
        {"*.syx", "Preset.Syx", true},
        {"*.syx", ".syx", true},
        {"*.syx", "presets/A.syx", true},  // "*" crosses folders
        {"*.syx", "a/b/c/d.sYx", true},
        {"*.syx", "presets.syx/", false},  // a folder entry
        {"*.syx", "a.syx.bak", false},
        {"*.syx", "presetsyx", false},
        {"*.syx", "syx", false},
        {"*.syx", "", false},
        {"*.syx", "a.syxsyx", false},
        {"*.syx", "a.syx.syx", true},
        {"*", "", true},
        {"*", "anything/at all", true},
        {"", "", true},
        {"", "a", false},
        {"a", "", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a?c", "a/c", true},
        {"a?c",
         "a\xC3\xA9"
         "c",
         true},  // "?" takes a whole UTF-8 character
        {"?", "\xE2\x82\xAC", true},
        {"??", "\xE2\x82\xAC", false},
        {"*a*b", "xaybzb", true},
        {"*a*b", "xaybzc", false},
        {"a*b*c", "abc", true},
        {"a*b*c", "acb", false},
        {"**.SYX", "x.syx", true},
        {"*.syx",
         "\xC3\x89"
         "cho.SYX",
         true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match)
            << "pattern \"" << c.pattern << "\", text \"" << c.text << "\"";
    }
}

// Many stars against a long name that almost matches: the matcher must not backtrack
// exponentially (this finishes at once, or not at all).
TEST(WildcardMatch, ManyStarsAgainstALongNearMiss) {
    const std::string text(5000, 'a');
    EXPECT_FALSE(WildcardMatch("*a*a*a*a*a*a*a*a*a*a*b", text));
    EXPECT_TRUE(WildcardMatch("*a*a*a*a*a*a*a*a*a*a*", text));
}

}  // namespace
