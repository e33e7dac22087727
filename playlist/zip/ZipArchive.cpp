#include "ZipArchive.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "common/RegularFile.h"
#include "common/Text.h"

const char* const TEXT_MEMBER_TOO_LARGE = "Member is too large";
const char* const TEXT_NOT_A_REGULAR_FILE = "Not a regular file";

namespace {

// Deflate cannot expand its input by more than about 1032:1; a member that claims more than
// this per compressed byte is lying about its size.
constexpr uint64_t kMaxDeflateRatio = 1032;
// Slack for the few bytes of block headers a tiny deflate stream may carry.
constexpr uint64_t kDeflateSlack = 1024;

// No .syx image comes near this (a bank is 830 KB), yet a few kilobytes of BZIP2, XZ or Zstandard
// can hold gigabytes of zeros: a member declared or found to be larger is refused.
constexpr uint64_t kDefaultMemberSizeLimit = 64 * 1024 * 1024;

// Members are read in pieces of this size so that memory follows the bytes actually
// decompressed, not the size the directory claims.
constexpr size_t kReadChunk = 64 * 1024;

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

std::string ErrorText(zip_error_t* error) {
    const char* text = zip_error_strerror(error);
    return ClipErrorText(text ? text : "Unknown ZIP error");
}

std::string ErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = ErrorText(&error);
    zip_error_fini(&error);
    return text;
}

// Rejects sizes the member cannot really have, before anything is allocated for it. The
// directory is only a claim: a crafted archive may announce gigabytes behind a few bytes.
const char* ImplausibleSize(const zip_stat_t& stat, uint64_t archiveSize, uint64_t sizeLimit) {
    if (stat.size > sizeLimit)
        return TEXT_MEMBER_TOO_LARGE;
    if (!(stat.valid & ZIP_STAT_COMP_SIZE) || !(stat.valid & ZIP_STAT_COMP_METHOD))
        return nullptr;
    if (stat.comp_size > archiveSize)
        return "Member claims more data than the archive holds";
    if (stat.comp_method == ZIP_CM_STORE && stat.size != stat.comp_size)
        return "Stored member's sizes disagree";
    if (stat.comp_method == ZIP_CM_DEFLATE && stat.size > kDeflateSlack &&
        (stat.size - kDeflateSlack) / kMaxDeflateRatio > stat.comp_size)
        return "Member claims an impossible uncompressed size";
    return nullptr;
}

// Length of the UTF-8 sequence that starts at `text[at]` (1 for stray bytes).
size_t CharLength(const std::string& text, size_t at) {
    size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
    return end - at;
}

// The error libzip would give for a file it cannot open, and ours for one that is no file.
std::string OpenErrorText(RegularFileError error) {
    if (error == RegularFileError::NotRegular)
        return TEXT_NOT_A_REGULAR_FILE;
    return ErrorText(error == RegularFileError::Missing ? ZIP_ER_NOENT : ZIP_ER_OPEN);
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t Le64(const uint8_t* p) {
    return static_cast<uint64_t>(Le32(p)) | static_cast<uint64_t>(Le32(p + 4)) << 32;
}

// Reads `count` bytes at `offset`; false when fewer are there.
bool ReadAt(int fd, uint64_t offset, uint8_t* out, size_t count) {
    while (count > 0) {
        const ssize_t got = pread(fd, out, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        offset += static_cast<uint64_t>(got);
        count -= static_cast<size_t>(got);
    }
    return true;
}

// How many bytes of other data stand before the archive proper: a self-extracting program, or
// anything else put in front of an archive whose own offsets count from its first member (as
// `cat stub archive.zip` leaves them). It is how far the end of the central directory stands past
// where the directory's offset and size put it; 0 when that cannot be told.
uint64_t DataBeforeArchive(int fd, uint64_t fileSize) {
    constexpr size_t kEndRecord = 22;
    constexpr size_t kZip64Locator = 20;
    constexpr size_t kZip64Record = 56;
    const size_t tailSize = static_cast<size_t>(std::min<uint64_t>(fileSize, 0xFFFF + kEndRecord));
    std::vector<uint8_t> tail(tailSize);
    const uint64_t tailStart = fileSize - tailSize;
    if (tailSize < kEndRecord || !ReadAt(fd, tailStart, tail.data(), tail.size()))
        return 0;
    for (size_t at = tailSize - kEndRecord + 1; at-- > 0;) {
        const uint8_t* end = tail.data() + at;
        if (Le32(end) != 0x06054B50)
            continue;
        const uint64_t endAt = tailStart + at;
        // ZIP64: a locator right before the end record gives the ZIP64 record's offset, and the
        // record normally stands right before the locator.
        uint8_t locator[kZip64Locator];
        if (endAt >= kZip64Locator + kZip64Record &&
            ReadAt(fd, endAt - kZip64Locator, locator, sizeof locator) &&
            Le32(locator) == 0x07064B50) {
            uint8_t record[4];
            const uint64_t recordAt = endAt - kZip64Locator - kZip64Record;
            const uint64_t claimed = Le64(locator + 8);
            if (!ReadAt(fd, recordAt, record, sizeof record) || Le32(record) != 0x06064B50)
                return 0;
            return recordAt > claimed ? recordAt - claimed : 0;
        }
        const uint32_t size = Le32(end + 12);
        const uint32_t offset = Le32(end + 16);
        const uint64_t expected = static_cast<uint64_t>(size) + offset;
        if (size == 0xFFFFFFFF || offset == 0xFFFFFFFF)
            return 0;
        return endAt > expected ? endAt - expected : 0;
    }
    return 0;
}

// libzip over `fd` (taken over whatever happens), read from `start` on as if the archive began
// there. The source owns the stream once it exists, and the archive owns the source once it is
// open. On failure, `cause` holds libzip's error.
zip_t* OpenZipFrom(int fd, uint64_t start, zip_error_t* cause) {
    FILE* stream = fdopen(fd, "rb");
    if (!stream) {
        close(fd);
        zip_error_set(cause, ZIP_ER_OPEN, errno);
        return nullptr;
    }
    zip_source_t* source = zip_source_filep_create(stream, start, -1, cause);
    if (!source) {
        fclose(stream);
        return nullptr;
    }
    if (zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, cause))
        return archive;
    zip_source_free(source);
    return nullptr;
}

// libzip over a file already opened, which it takes over. libzip 1.7 takes an archive with other
// data before it for no archive at all, unless it is told where the archive begins: when it
// finds none, it is asked again from where the end record says the archive starts.
zip_t* OpenZipOnFile(int fd, uint64_t fileSize, std::string& error) {
    const int again = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    zip_error_t cause;
    zip_error_init(&cause);
    zip_t* archive = OpenZipFrom(fd, 0, &cause);
    const int firstError = zip_error_code_zip(&cause);
    uint64_t before = 0;
    if (!archive && again >= 0 && (firstError == ZIP_ER_NOZIP || firstError == ZIP_ER_INCONS))
        before = DataBeforeArchive(again, fileSize);
    if (before > 0) {
        zip_error_fini(&cause);
        zip_error_init(&cause);
        archive = OpenZipFrom(again, before, &cause);
        if (!archive)
            error = ClipErrorText(ErrorText(&cause) + " (after " + std::to_string(before) +
                                  " bytes of other data before the archive)");
    } else {
        if (again >= 0)
            close(again);
        if (!archive)
            error = ErrorText(&cause);
    }
    zip_error_fini(&cause);
    return archive;
}

}  // namespace

struct CZipArchive::Impl {
    ZipPtr archive;
    CRegularFile file;  // the archive's file, kept to open it again (OpenSameAs)
    uint64_t fileSize = 0;
    uint64_t memberSizeLimit = kDefaultMemberSizeLimit;
};

CZipArchive::CZipArchive() : m_impl(std::make_unique<Impl>()) {}
CZipArchive::~CZipArchive() = default;

bool CZipArchive::Open(const std::string& path, std::string& error) {
    Close();
    error.clear();
    RegularFileError why = RegularFileError::None;
    CRegularFile file = OpenRegularFile(path, why);
    if (!file.IsOpen()) {
        error = OpenErrorText(why);
        return false;
    }
    return OpenFile(std::move(file), error);
}

bool CZipArchive::Open(const CRegularFile& from, std::string& error) {
    Close();
    error.clear();
    CRegularFile file = from.OpenAgain();
    if (!file.IsOpen()) {
        error = ErrorText(ZIP_ER_OPEN);
        return false;
    }
    return OpenFile(std::move(file), error);
}

bool CZipArchive::OpenFile(CRegularFile file, std::string& error) {
    const uint64_t fileSize = file.Size();
    // libzip reads through a descriptor of its own; this one stays to open the file again.
    CRegularFile kept = file.Duplicate();
    ZipPtr archive(OpenZipOnFile(file.Release(), fileSize, error));
    if (!archive)
        return false;
    m_impl->fileSize = fileSize;
    m_impl->archive = std::move(archive);
    m_impl->file = std::move(kept);
    return true;
}

CRegularFile CZipArchive::File() const {
    return m_impl->file.Duplicate();
}

void CZipArchive::SetMemberSizeLimit(uint64_t bytes) {
    m_impl->memberSizeLimit = bytes;
}

void CZipArchive::Close() {
    m_impl->archive.reset();
    m_impl->file.Close();
    m_impl->fileSize = 0;
}

std::vector<uint64_t> CZipArchive::FindMembers(const std::string& pattern) const {
    std::vector<uint64_t> found;
    zip_t* archive = m_impl->archive.get();
    if (!archive)
        return found;
    // "*" and then a plain tail ("*.syx", the pattern the collection asks for): a name matches
    // when it ends with the tail, letter case aside, which is told without the general matcher
    // or a copy of the name.
    const bool tailOnly = pattern.size() > 1 && pattern[0] == '*' &&
                          pattern.find_first_of("*?", 1) == std::string::npos;
    const std::string_view tail = tailOnly ? std::string_view(pattern).substr(1) : "";
    const auto endsWithTail = [&tail](const char* name) {
        const size_t length = strlen(name);
        if (length < tail.size())
            return false;
        for (size_t i = 0; i < tail.size(); ++i)
            if (LowerAscii(name[length - tail.size() + i]) != LowerAscii(tail[i]))
                return false;
        return true;
    };
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (name && (tailOnly ? endsWithTail(name) : WildcardMatch(pattern, name)))
            found.push_back(static_cast<uint64_t>(i));
    }
    return found;
}

std::string CZipArchive::MemberName(uint64_t index) const {
    if (!m_impl->archive)
        return {};
    const char* name = zip_get_name(m_impl->archive.get(), index, ZIP_FL_ENC_GUESS);
    return name ? name : std::string();
}

std::optional<uint64_t> CZipArchive::MemberSize(uint64_t index) const {
    if (!m_impl->archive)
        return std::nullopt;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_impl->archive.get(), index, 0, &stat) != 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0)
        return std::nullopt;
    return static_cast<uint64_t>(stat.size);
}

CZipArchive::ReadResult CZipArchive::ReadMember(uint64_t index, std::vector<uint8_t>& bytes,
                                                std::string& name, std::string& error) const {
    bytes.clear();
    name.clear();
    error.clear();
    zip_t* archive = m_impl->archive.get();
    if (!archive)
        return ReadResult::CannotOpen;

    ZipFilePtr file(zip_fopen_index(archive, index, 0));
    if (!file) {
        zip_error_t* cause = zip_get_error(archive);
        // An index the archive does not have is simply not openable; anything else (encryption,
        // an unsupported method, a damaged local header) is worth telling the user.
        const bool reportable = zip_error_code_zip(cause) != ZIP_ER_INVAL;
        if (reportable)
            error = ErrorText(cause);
        zip_error_clear(archive);
        return reportable ? ReadResult::Error : ReadResult::CannotOpen;
    }

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, ZIP_FL_ENC_GUESS, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_NAME) || !stat.name) {
        zip_error_clear(archive);
        return ReadResult::CannotDescribe;
    }
    name = stat.name;
    if (const char* reason = ImplausibleSize(stat, m_impl->fileSize, m_impl->memberSizeLimit)) {
        error = reason;
        return ReadResult::Error;
    }

    try {
        const size_t declared = static_cast<size_t>(stat.size);
        bytes.reserve(std::min(declared, kReadChunk * 16));
        while (bytes.size() < declared) {
            const size_t have = bytes.size();
            const size_t want = std::min(kReadChunk, declared - have);
            bytes.resize(have + want);
            const zip_int64_t got = zip_fread(file.get(), bytes.data() + have, want);
            if (got < 0) {
                error = ErrorText(zip_file_get_error(file.get()));
                bytes.clear();
                return ReadResult::Error;
            }
            bytes.resize(have + static_cast<size_t>(got));
            if (got == 0) {
                error = "Member is shorter than its declared size";
                bytes.clear();
                return ReadResult::Error;
            }
        }
    } catch (const std::bad_alloc&) {
        bytes.clear();
        bytes.shrink_to_fit();
        error = "Not enough memory to read the member";
        return ReadResult::Error;
    }

    // The checksum is verified when the reader meets the end of the member, so ask for one byte
    // more: a member longer than its declared size is as wrong as a shorter one.
    uint8_t extra = 0;
    const zip_int64_t beyond = zip_fread(file.get(), &extra, 1);
    if (beyond != 0) {
        error = beyond < 0 ? ErrorText(zip_file_get_error(file.get()))
                           : "Member is longer than its declared size";
        bytes.clear();
        return ReadResult::Error;
    }
    const int closed = zip_fclose(file.release());
    if (closed != ZIP_ER_OK) {
        error = ErrorText(closed);
        bytes.clear();
        return ReadResult::Error;
    }
    return ReadResult::Ok;
}

bool CZipArchive::ReadMemberStart(uint64_t index, size_t limit, std::vector<uint8_t>& bytes,
                                  uint64_t& size) const {
    bytes.clear();
    const std::optional<uint64_t> whole = MemberSize(index);
    if (!whole)
        return false;
    size = *whole;
    if (*whole <= limit) {
        std::string name;
        std::string error;
        return ReadMember(index, bytes, name, error) == ReadResult::Ok;
    }
    ZipFilePtr file(zip_fopen_index(m_impl->archive.get(), index, 0));
    if (!file) {
        zip_error_clear(m_impl->archive.get());
        return false;
    }
    try {
        bytes.resize(limit);
    } catch (const std::exception&) {
        return false;
    }
    size_t done = 0;
    while (done < limit) {
        const zip_int64_t got = zip_fread(file.get(), bytes.data() + done, limit - done);
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return done > 0;
}

bool WildcardMatch(const std::string& pattern, const std::string& text) {
    // Greedy matching that remembers only the last "*": linear in practice, and never
    // exponential whatever the names look like.
    size_t p = 0, t = 0;
    size_t starP = std::string::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            t += CharLength(text, t);
        } else if (p < pattern.size() && LowerAscii(pattern[p]) == LowerAscii(text[t])) {
            ++p;
            ++t;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}
