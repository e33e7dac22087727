#include "RarReader.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "RarHeaders.h"
#include "common/RegularFile.h"

const char* const TEXT_RAR_CRC_ERROR = "CRC error";
const char* const TEXT_RAR_MEMBER_TOO_LARGE = "Member is too large";

namespace {

// Members are extracted in pieces of this size, so memory follows the bytes actually read and
// not the size a header claims.
constexpr size_t kReadChunk = 64 * 1024;
// At most this much is reserved up front on the word of a header.
constexpr int64_t kMaxReserve = 16 * 1024 * 1024;
// No .syx image comes near this (a bank is 830 KB), yet a small compressed member can unpack to
// gigabytes: a member declared or found to be larger is refused.
constexpr int64_t kMaxMemberSize = 64 * 1024 * 1024;

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// The CRC-32 of ZIP, RAR and PNG, as zlib computes it (several bytes at a time), in pieces
// that its length type holds.
uint32_t Crc32(const std::vector<uint8_t>& bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    for (size_t at = 0; at < bytes.size();) {
        const uInt piece = static_cast<uInt>(std::min<size_t>(bytes.size() - at, 1u << 30));
        crc = crc32(crc, bytes.data() + at, piece);
        at += piece;
    }
    return static_cast<uint32_t>(crc);
}

// libarchive turns RAR 4's UTF-16 names into the character set of the current LC_CTYPE and
// drops them when that is plain ASCII (the "C" locale). The program's strings are UTF-8, so the
// reader runs libarchive's calls under a UTF-8 LC_CTYPE, for this thread only.
class ScopedUtf8Ctype {
  public:
    ScopedUtf8Ctype() : m_previous(Utf8() ? uselocale(Utf8()) : nullptr) {}
    ~ScopedUtf8Ctype() {
        if (m_previous)
            uselocale(m_previous);
    }
    ScopedUtf8Ctype(const ScopedUtf8Ctype&) = delete;
    ScopedUtf8Ctype& operator=(const ScopedUtf8Ctype&) = delete;

  private:
    static locale_t Utf8() {
        struct Free {
            void operator()(locale_t l) const { freelocale(l); }
        };
        static const std::unique_ptr<std::remove_pointer_t<locale_t>, Free> utf8(
            newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr)));
        return utf8.get();
    }
    locale_t m_previous;
};

// The name as UTF-8 (the raw form when libarchive cannot convert it).
std::string EntryName(archive_entry* entry) {
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name)
        name = archive_entry_pathname(entry);
    std::string result = name ? name : "";
    NormaliseRarSeparators(result);
    return result;
}

class CLibarchiveRarReader : public IRarReader {
  public:
    bool Open(const std::string& path) override {
        Close();
        ScopedUtf8Ctype utf8;
        // libarchive would wait for ever in its open on a FIFO named *.rar.
        RegularFileError ignored = RegularFileError::None;
        CRegularFile file = OpenRegularFile(path, ignored);
        if (!file.IsOpen())
            return false;
        ArchivePtr reader(archive_read_new());
        if (!reader)
            return false;
        // Only RAR: anything else, even an archive libarchive could read, is refused here.
        if (archive_read_support_format_rar(reader.get()) != ARCHIVE_OK ||
            archive_read_support_format_rar5(reader.get()) != ARCHIVE_OK ||
            archive_read_open_fd(reader.get(), file.Fd(), kReadChunk) != ARCHIVE_OK)
            return false;
        // libarchive reads the descriptor but leaves closing it to its owner.
        m_file = std::move(file);
        m_archive = std::move(reader);
        // The first header is read now: an archive whose start is damaged cannot be opened.
        const int first = archive_read_next_header(m_archive.get(), &m_entry);
        const bool rar5 = archive_format(m_archive.get()) == ARCHIVE_FORMAT_RAR_V5;
        if (first == ARCHIVE_EOF) {
            // An empty archive, or a RAR 5 archive that ends after its signature.
            if (rar5 && !ScanRar5().complete) {
                Close();
                return false;
            }
            m_state = State::Ended;
            return true;
        }
        if (first != ARCHIVE_OK && first != ARCHIVE_WARN) {
            Close();
            return false;
        }
        if (rar5)
            m_rar5Files = ScanRar5().files;
        else
            m_rar4 = ScanRar4();
        m_state = State::FirstPending;
        m_entryIndex = 0;
        return true;
    }

    bool ReadHeader(std::string& name) override {
        name.clear();
        ScopedUtf8Ctype utf8;
        switch (m_state) {
            case State::Closed:
            case State::Ended:
                return false;
            case State::FirstPending:
                m_state = State::OnEntry;
                break;
            case State::OnEntry: {
                const int result = archive_read_next_header(m_archive.get(), &m_entry);
                if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
                    m_state = State::Ended;
                    m_entry = nullptr;
                    m_name.clear();
                    return false;
                }
                ++m_entryIndex;
                break;
            }
        }
        const std::string previous = std::move(m_name);
        m_name = EntryName(m_entry);
        m_swallowed = m_name.empty() && !previous.empty() && IsSwallowedRar4Member();
        if (m_swallowed)
            m_name = previous;  // libarchive took it for the previous member's next part
        name = m_name;
        return true;
    }

    bool Extract(std::vector<uint8_t>& bytes) override {
        bytes.clear();
        m_extractError.clear();
        if (m_state != State::OnEntry || !m_entry || IsEncrypted())
            return false;
        if (m_swallowed)
            return ExtractSwallowedRar4Member(bytes) && MatchesStoredCrc(bytes);
        // A size no image can have is refused before anything is read, so the reader can still
        // move on to the next member.
        if (archive_entry_size_is_set(m_entry) && archive_entry_size(m_entry) > kMaxMemberSize) {
            m_extractError = TEXT_RAR_MEMBER_TOO_LARGE;
            return false;
        }
        if (!ReadData(m_archive.get(), m_entry, bytes)) {
            // A failed read may leave the reader anywhere: nothing after it is trusted.
            bytes.clear();
            bytes.shrink_to_fit();
            m_state = State::Ended;
            return false;
        }
        return MatchesStoredCrc(bytes);
    }

    std::string ExtractError() const override { return m_extractError; }

    void Skip() override {
        if (m_state != State::OnEntry)
            return;
        if (archive_read_data_skip(m_archive.get()) != ARCHIVE_OK)
            m_state = State::Ended;
    }

    void Close() override {
        m_archive.reset();
        m_file.Close();
        m_entry = nullptr;
        m_state = State::Closed;
        m_rar5Files.clear();
        m_rar4 = {};
        m_extractError.clear();
        m_name.clear();
        m_entryIndex = 0;
        m_swallowed = false;
    }

  private:
    enum class State { Closed, FirstPending, OnEntry, Ended };

    Rar5Layout ScanRar5() const {
        CFileBytes archive(m_file.Fd());
        return WalkRar5Headers(archive);
    }
    Rar4Layout ScanRar4() const {
        CFileBytes archive(m_file.Fd());
        return WalkRar4Headers(archive);
    }

    bool IsSwallowedRar4Member() const {
        return m_entryIndex < m_rar4.files.size() && !m_rar4.files[m_entryIndex].splitBefore;
    }

    // Reads the member whose header libarchive swallowed from an archive of its own block.
    bool ExtractSwallowedRar4Member(std::vector<uint8_t>& bytes) {
        CFileBytes archive(m_file.Fd());
        const std::vector<uint8_t> single = Rar4MemberArchive(
            archive, m_rar4, m_rar4.files[m_entryIndex], static_cast<uint64_t>(kMaxMemberSize));
        ArchivePtr reader(archive_read_new());
        archive_entry* entry = nullptr;
        const bool read =
            !single.empty() && reader &&
            archive_read_support_format_rar(reader.get()) == ARCHIVE_OK &&
            archive_read_open_memory(reader.get(), single.data(), single.size()) == ARCHIVE_OK &&
            archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK &&
            !archive_entry_is_encrypted(entry) &&
            !(archive_entry_size_is_set(entry) && archive_entry_size(entry) > kMaxMemberSize) &&
            ReadData(reader.get(), entry, bytes);
        if (!read) {
            bytes.clear();
            bytes.shrink_to_fit();
        }
        return read;
    }

    // Appends the member's blocks as libarchive decodes them, without an intermediate copy.
    static bool ReadData(archive* source, archive_entry* entry, std::vector<uint8_t>& bytes) {
        const int64_t declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
        try {
            if (declared > 0)
                bytes.reserve(static_cast<size_t>(std::min(declared, kMaxReserve)));
            for (;;) {
                const void* block = nullptr;
                size_t size = 0;
                la_int64_t offset = 0;
                const int result = archive_read_data_block(source, &block, &size, &offset);
                if (result == ARCHIVE_EOF)
                    return true;
                if (result != ARCHIVE_OK || offset < 0)
                    return false;
                const uint64_t at = static_cast<uint64_t>(offset);
                // Blocks come in order; a gap (a hole) is zeros, but never past the size the
                // header gave, so a crafted offset cannot make us fill gigabytes.
                if (at < bytes.size() ||
                    (at > bytes.size() && (declared < 0 || at > static_cast<uint64_t>(declared))))
                    return false;
                if (at + size > static_cast<uint64_t>(kMaxMemberSize))
                    return false;
                bytes.resize(static_cast<size_t>(at));
                const uint8_t* first = static_cast<const uint8_t*>(block);
                if (size)
                    bytes.insert(bytes.end(), first, first + size);
            }
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::length_error&) {
            return false;
        }
    }

    // The CRC-32 the member's header gives for its unpacked data. libarchive 3.6 hands out a
    // stored member's bytes without looking at it, so a flipped byte would go to the device.
    std::optional<uint32_t> StoredCrc(size_t unpackedSize) const {
        if (m_entryIndex < m_rar5Files.size()) {
            const Rar5File& file = m_rar5Files[m_entryIndex];
            return file.name == m_name ? file.crc : std::nullopt;
        }
        if (m_entryIndex < m_rar4.files.size()) {
            // Names are not kept from the RAR 4 walk: the size tells that it is the same member.
            const Rar4File& file = m_rar4.files[m_entryIndex];
            return file.unpackedSize == unpackedSize ? file.crc : std::nullopt;
        }
        return std::nullopt;
    }

    // False, with the error set, when the bytes do not match the member's stored CRC. The data
    // was read whole, so the next header can still be read.
    bool MatchesStoredCrc(std::vector<uint8_t>& bytes) {
        const std::optional<uint32_t> stored = StoredCrc(bytes.size());
        if (!stored || Crc32(bytes) == *stored)
            return true;
        bytes.clear();
        bytes.shrink_to_fit();
        m_extractError = TEXT_RAR_CRC_ERROR;
        return false;
    }

    bool IsEncrypted() const {
        if (archive_entry_is_encrypted(m_entry))
            return true;
        return m_entryIndex < m_rar5Files.size() && m_rar5Files[m_entryIndex].encrypted &&
               m_rar5Files[m_entryIndex].name == m_name;
    }

    CRegularFile m_file;               // the archive; outlives m_archive, which reads it
    ArchivePtr m_archive;              // declared after m_file, so it is freed first
    archive_entry* m_entry = nullptr;  // owned by m_archive, valid until the next header
    State m_state = State::Closed;
    std::vector<Rar5File> m_rar5Files;
    Rar4Layout m_rar4;
    std::string m_name;  // of the member whose header was read last
    size_t m_entryIndex = 0;
    bool m_swallowed = false;  // the entry is a RAR 4 member libarchive merged into the last
    std::string m_extractError;
};

}  // namespace

std::unique_ptr<IRarReader> MakeRarReader() {
    return std::make_unique<CLibarchiveRarReader>();
}
