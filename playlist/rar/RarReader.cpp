#include "RarReader.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "ByteArena.h"
#include "RarDecoder.h"
#include "RarHeaders.h"
#include "common/Crc32.h"
#include "common/RegularFile.h"

const char* const TEXT_RAR_CRC_ERROR = "CRC error";
const char* const TEXT_RAR_MEMBER_TOO_LARGE = "Member is too large";
const char* const TEXT_RAR_ENCRYPTED = "Member is encrypted";
const char* const TEXT_RAR_SPLIT = "Member is split across volumes of a multi-volume archive";
const char* const TEXT_RAR_DAMAGED = "Member is damaged";
const char* const TEXT_RAR_NEEDS_DECODER =
    "Member of a solid archive: reading it needs unar, which is not installed";
const char* const TEXT_RAR_DECODER_FAILED = "Member of a solid archive that unar could not read";

namespace {

// Members are extracted in pieces of this size, so memory follows the bytes actually read and
// not the size a header claims.
constexpr size_t kReadChunk = 64 * 1024;
// An archive up to this size is read into memory whole when it is opened: a collection of
// thousands of presets is a few megabytes.
constexpr uint64_t kWholeArchiveLimit = 32 * 1024 * 1024;
// At most this much is reserved up front on the word of a header.
constexpr int64_t kMaxReserve = 16 * 1024 * 1024;
// No .syx image comes near this (a bank is 830 KB), yet a small compressed member can unpack to
// gigabytes: a member declared or found to be larger is refused.
constexpr int64_t kMaxMemberSize = 64 * 1024 * 1024;

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

uint32_t Crc32(const std::vector<uint8_t>& bytes) {
    return ::Crc32(bytes.data(), bytes.size());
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
    explicit CLibarchiveRarReader(std::shared_ptr<IRarDecoder> decoder)
        : m_decoder(std::move(decoder)) {}

    bool Open(const std::string& path) override {
        Close();
        ScopedUtf8Ctype utf8;
        // libarchive would wait for ever in its open on a FIFO named *.rar.
        RegularFileError ignored = RegularFileError::None;
        CRegularFile file = OpenRegularFile(path, ignored);
        if (!file.IsOpen())
            return false;
        // An archive of a size a collection of presets has is read into memory whole, at once:
        // libarchive, the header walks and the members' data then read it from there, rather
        // than each reading the file again. A larger one is read where it lies.
        const uint8_t* image = nullptr;
        const size_t imageSize = static_cast<size_t>(file.Size());
        if (file.Size() <= kWholeArchiveLimit && !ReadWhole(file, image, imageSize))
            return false;
        ArchivePtr reader(archive_read_new());
        // Only RAR: anything else, even an archive libarchive could read, is refused here.
        if (!reader || archive_read_support_format_rar(reader.get()) != ARCHIVE_OK ||
            archive_read_support_format_rar5(reader.get()) != ARCHIVE_OK ||
            (image ? archive_read_open_memory(reader.get(), image, imageSize)
                   : archive_read_open_fd(reader.get(), file.Fd(), kReadChunk)) != ARCHIVE_OK) {
            m_imageArena.Clear();
            return false;
        }
        m_image = image;
        m_imageSize = imageSize;
        // libarchive reads the descriptor but leaves closing it to its owner.
        m_file = std::move(file);
        m_archive = std::move(reader);
        // The first header is read now: an archive whose start is damaged cannot be opened.
        const int first = archive_read_next_header(m_archive.get(), &m_entry);
        m_rar5 = archive_format(m_archive.get()) == ARCHIVE_FORMAT_RAR_V5;
        if (first == ARCHIVE_EOF) {
            // An empty archive, a RAR 5 archive that ends after its signature, or one whose
            // only file goes on from another volume.
            if (m_rar5) {
                Rar5Layout layout = ScanRar5();
                if (!layout.complete && layout.files.empty()) {
                    Close();
                    return false;
                }
                m_rar5Files = std::move(layout.files);
            }
            m_entry = nullptr;
            m_state = State::Ended;
            return true;
        }
        if (first != ARCHIVE_OK && first != ARCHIVE_WARN) {
            Close();
            return false;
        }
        if (m_rar5) {
            m_rar5Files = ScanRar5().files;
        } else {
            m_rar4 = ScanRar4();
            if (m_rar4.solid) {
                // libarchive reads a solid archive's first member only: the members are listed
                // from the headers, and read apart (SolidExtract).
                m_solid = true;
                m_archive.reset();
                m_entry = nullptr;
            }
        }
        m_state = State::Pending;
        m_entryIndex = 0;
        return true;
    }

    bool ReadHeader(std::string& name) override {
        name.clear();
        m_extractError.clear();
        m_synthetic = false;
        if (m_solid)
            return SolidHeader(name);
        ScopedUtf8Ctype utf8;
        for (;;) {
            switch (m_state) {
                case State::Closed:
                    return false;
                case State::Ended:
                    // Files that go on from another volume, which libarchive passes over.
                    return HiddenContinuation(nullptr, name);
                case State::OnEntry:
                    if (!NextLibarchiveHeader())
                        continue;  // Ended now
                    break;
                case State::Pending:
                    break;
            }
            // A libarchive entry is waiting to be handed out.
            const std::string entryName = EntryName(m_entry);
            if (m_rar5 && HiddenContinuation(&entryName, name))
                return true;
            m_state = State::OnEntry;
            const std::string previous = std::move(m_name);
            m_name = entryName;
            m_swallowed = !m_rar5 && m_name.empty() && !previous.empty() && IsSwallowedRar4Member();
            if (m_swallowed)
                m_name = previous;  // libarchive took it for the previous member's next part
            PairRar5Entry();
            if (!IsRegularFile())
                continue;  // folders and links are no members to read
            name = m_name;
            return true;
        }
    }

    bool Extract(std::vector<uint8_t>& bytes) override {
        m_extractError.clear();
        // Stored data is read over what `bytes` held, which saves clearing it first: a reused
        // buffer of the same size is not filled with zeros for each member.
        if (ExtractInto(bytes))
            return true;
        bytes.clear();
        return false;
    }

    std::string ExtractError() const override { return m_extractError; }

    void Skip() override {
        if (m_state != State::OnEntry || m_solid || m_synthetic)
            return;
        if (archive_read_data_skip(m_archive.get()) != ARCHIVE_OK)
            m_state = State::Ended;
    }

    void Close() override {
        m_stream.reset();  // stops a decoder that still runs
        m_archive.reset();
        m_image = nullptr;
        m_imageSize = 0;
        m_imageArena.Clear();
        m_file.Close();
        m_entry = nullptr;
        m_state = State::Closed;
        m_rar5 = false;
        m_rar5Files.clear();
        m_rar5Next = 0;
        m_rar5Current.reset();
        m_rar4 = {};
        m_extractError.clear();
        m_name.clear();
        m_entryIndex = 0;
        m_swallowed = false;
        m_synthetic = false;
        m_solid = false;
        m_solidNext = 0;
        m_solidCurrent = 0;
        m_decoded.clear();
        m_decodedNext = 0;
        m_decoderTried = false;
        m_decoderProblem.clear();
    }

  private:
    // Pending: libarchive has read a header that is not handed out yet.
    enum class State { Closed, Pending, OnEntry, Ended };

    bool ExtractInto(std::vector<uint8_t>& bytes) {
        if (m_synthetic)
            return Refuse(TEXT_RAR_SPLIT);
        if (m_state != State::OnEntry)
            return false;
        if (m_solid)
            return SolidExtract(bytes);
        if (!m_entry)
            return false;
        if (IsEncrypted())
            return Refuse(TEXT_RAR_ENCRYPTED);
        if (IsSplit())
            return Refuse(TEXT_RAR_SPLIT);
        if (m_swallowed) {
            const Rar4File& file = m_rar4.files[m_entryIndex];
            if (file.unpackedSize > static_cast<uint64_t>(kMaxMemberSize))
                return Refuse(TEXT_RAR_MEMBER_TOO_LARGE);
            return ExtractOnItsOwn(file, bytes) && MatchesStoredCrc(bytes);
        }
        // A size no image can have is refused before anything is read, so the reader can still
        // move on to the next member.
        if (archive_entry_size_is_set(m_entry) && archive_entry_size(m_entry) > kMaxMemberSize)
            return Refuse(TEXT_RAR_MEMBER_TOO_LARGE);
        // Stored data is the member's bytes: read from the file straight away, it is neither
        // copied through libarchive's buffers nor checked twice (libarchive computes a RAR 5
        // member's CRC as it hands the data out, and does not compare it).
        if (const std::optional<std::pair<uint64_t, uint64_t>> data = StoredData()) {
            if (!ReadAt(data->first, data->second, bytes))
                return Refuse(TEXT_RAR_DAMAGED);
            return MatchesStoredCrc(bytes);
        }
        bytes.clear();
        if (!ReadData(m_archive.get(), m_entry, bytes)) {
            // libarchive finds the next header from this one's sizes, not from its data: the
            // listing goes on, and a header it cannot find there ends it. What a solid archive
            // decodes after damage is caught by each member's CRC.
            bytes.clear();
            bytes.shrink_to_fit();
            return Refuse(TEXT_RAR_DAMAGED);
        }
        return MatchesStoredCrc(bytes);
    }

    bool Refuse(const char* why) {
        m_extractError = why;
        return false;
    }

    // Moves libarchive on to its next header: Pending, or Ended when there is none.
    bool NextLibarchiveHeader() {
        const int result = archive_read_next_header(m_archive.get(), &m_entry);
        if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
            m_state = State::Ended;
            m_entry = nullptr;
            m_name.clear();
            return false;
        }
        ++m_entryIndex;
        m_state = State::Pending;
        return true;
    }

    // libarchive passes over a RAR 5 file header that goes on from the previous volume: a file
    // of the walk that comes before the entry named `next` (or before the end, when null) is
    // handed out here instead, as a member that cannot be read. False when there is none.
    bool HiddenContinuation(const std::string* next, std::string& name) {
        while (m_rar5Next < m_rar5Files.size()) {
            const Rar5File& file = m_rar5Files[m_rar5Next];
            if (!file.splitBefore || (next && file.name == *next))
                return false;
            ++m_rar5Next;
            if (file.directory || file.link)
                continue;
            m_synthetic = true;
            m_name = file.name;
            name = m_name;
            return true;
        }
        return false;
    }

    // Finds the file of the walk that the current libarchive entry is.
    void PairRar5Entry() {
        m_rar5Current.reset();
        if (m_rar5 && m_rar5Next < m_rar5Files.size() && m_rar5Files[m_rar5Next].name == m_name)
            m_rar5Current = m_rar5Next++;
    }

    bool IsRegularFile() const {
        if (archive_entry_filetype(m_entry) != AE_IFREG && !m_swallowed)
            return false;
        if (archive_entry_hardlink(m_entry) || archive_entry_symlink(m_entry))
            return false;
        if (m_rar5Current) {
            const Rar5File& file = m_rar5Files[*m_rar5Current];
            return !file.directory && !file.link;
        }
        if (!m_rar5 && m_entryIndex < m_rar4.files.size()) {
            const Rar4File& file = m_rar4.files[m_entryIndex];
            return !file.directory && !file.link;
        }
        return true;
    }

    bool IsSplit() const {
        if (m_rar5Current)
            return m_rar5Files[*m_rar5Current].splitBefore ||
                   m_rar5Files[*m_rar5Current].splitAfter;
        if (!m_rar5 && m_entryIndex < m_rar4.files.size())
            return m_rar4.files[m_entryIndex].splitBefore || m_rar4.files[m_entryIndex].splitAfter;
        return false;
    }

    // The archive's bytes from its first one: in memory, or in the file.
    std::unique_ptr<IArchiveBytes> ArchiveBytes() const {
        if (m_image)
            return std::make_unique<CMemoryBytes>(m_image, m_imageSize);
        return std::make_unique<CFileBytes>(m_file.Fd());
    }
    Rar5Layout ScanRar5() const { return WalkRar5Headers(*ArchiveBytes()); }
    Rar4Layout ScanRar4() const { return WalkRar4Headers(*ArchiveBytes()); }

    // Reads the whole file (of `size` bytes) into memory of m_imageArena, which the kernel may
    // back with huge pages: a page fault for each 4 KB would cost more than the reading saves.
    // False when it cannot be read whole.
    bool ReadWhole(const CRegularFile& file, const uint8_t*& image, size_t size) {
        if (size == 0)
            return true;  // nothing to read: libarchive refuses the empty file itself
        uint8_t* into = m_imageArena.Allocate(size);
        if (!into)
            return false;
        size_t done = 0;
        while (done < size) {
            const ssize_t got =
                pread(file.Fd(), into + done, size - done, static_cast<off_t>(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                m_imageArena.Clear();
                return false;
            }
            done += static_cast<size_t>(got);
        }
        image = into;
        return true;
    }

    bool IsSwallowedRar4Member() const {
        return m_entryIndex < m_rar4.files.size() && !m_rar4.files[m_entryIndex].splitBefore;
    }

    // Reads a RAR 4 member from an archive of its own block: one libarchive took for the previous
    // member's next part, or one of a solid archive that starts its data afresh.
    bool ExtractOnItsOwn(const Rar4File& file, std::vector<uint8_t>& bytes) {
        bytes.clear();
        const std::vector<uint8_t> single =
            Rar4MemberArchive(*ArchiveBytes(), m_rar4, file, static_cast<uint64_t>(kMaxMemberSize));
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
            m_extractError = TEXT_RAR_DAMAGED;
        }
        return read;
    }

    // Where the current member's stored data lies in the file (start and size), when the walk
    // found it for this very member; none for compressed data.
    std::optional<std::pair<uint64_t, uint64_t>> StoredData() const {
        if (m_rar5Current) {
            const Rar5File& file = m_rar5Files[*m_rar5Current];
            if (file.stored && archive_entry_size_is_set(m_entry) &&
                static_cast<uint64_t>(archive_entry_size(m_entry)) == file.dataSize)
                return std::make_pair(file.dataStart, file.dataSize);
            return std::nullopt;
        }
        if (!m_rar5 && m_entryIndex < m_rar4.files.size()) {
            const Rar4File& file = m_rar4.files[m_entryIndex];
            // The walk keeps no pairing of its own: the name and size tell it is this member.
            if (file.stored && file.intact && file.name == m_name &&
                (m_swallowed ||
                 (archive_entry_size_is_set(m_entry) &&
                  static_cast<uint64_t>(archive_entry_size(m_entry)) == file.unpackedSize)))
                return std::make_pair(file.dataStart, file.unpackedSize);
        }
        return std::nullopt;
    }

    // Reads `size` bytes of the archive from `start`; false when they are not all there.
    bool ReadAt(uint64_t start, uint64_t size, std::vector<uint8_t>& bytes) const {
        if (size > static_cast<uint64_t>(kMaxMemberSize) ||
            start > static_cast<uint64_t>(INT64_MAX) - size)
            return false;
        try {
            bytes.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (m_image) {
            if (start > m_imageSize || size > m_imageSize - start) {
                bytes.clear();
                return false;
            }
            std::copy_n(m_image + start, static_cast<size_t>(size), bytes.data());
            return true;
        }
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = pread(m_file.Fd(), bytes.data() + done, bytes.size() - done,
                                      static_cast<off_t>(start + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                bytes.clear();
                bytes.shrink_to_fit();
                return false;
            }
            done += static_cast<size_t>(got);
        }
        return true;
    }

    // --- Solid RAR 4 archives -----------------------------------------------------------------

    bool SolidHeader(std::string& name) {
        if (m_state == State::Closed || m_state == State::Ended)
            return false;
        while (m_solidNext < m_rar4.files.size()) {
            const size_t index = m_solidNext++;
            const Rar4File& file = m_rar4.files[index];
            // A damaged header ends the listing, as it ends libarchive's.
            if (!file.intact)
                break;
            if (file.directory || file.link)
                continue;
            m_solidCurrent = index;
            m_name = file.name;
            name = m_name;
            m_state = State::OnEntry;
            return true;
        }
        m_state = State::Ended;
        m_stream.reset();  // nothing more is wanted of the decoder
        return false;
    }

    // Whether a member's data can be read at all, whoever decodes it; sets the reason if not.
    bool SolidReadable(const Rar4File& file) {
        if (file.encrypted)
            return Refuse(TEXT_RAR_ENCRYPTED);
        if (file.splitBefore || file.splitAfter)
            return Refuse(TEXT_RAR_SPLIT);
        if (file.unpackedSize > static_cast<uint64_t>(kMaxMemberSize))
            return Refuse(TEXT_RAR_MEMBER_TOO_LARGE);
        return true;
    }

    bool SolidExtract(std::vector<uint8_t>& bytes) {
        bytes.clear();
        const Rar4File& file = m_rar4.files[m_solidCurrent];
        if (!SolidReadable(file))
            return false;
        // The first member, and any that starts a new solid group, libarchive reads on its own.
        if (!file.solid)
            return ExtractOnItsOwn(file, bytes) && MatchesStoredCrc(bytes);
        if (!StartDecoder())
            return Refuse(m_decoderProblem == TEXT_RAR_DECODER_MISSING ? TEXT_RAR_NEEDS_DECODER
                                                                       : TEXT_RAR_DECODER_FAILED);
        // The decoder writes the members it was asked for in archive order: those before this
        // one that were passed over are read past.
        while (m_decodedNext < m_decoded.size() && m_decoded[m_decodedNext] < m_solidCurrent) {
            if (!ReadDecoded(m_rar4.files[m_decoded[m_decodedNext]].unpackedSize, nullptr))
                m_stream.reset();
            ++m_decodedNext;
        }
        if (m_decodedNext >= m_decoded.size() || m_decoded[m_decodedNext] != m_solidCurrent)
            return Refuse(TEXT_RAR_DECODER_FAILED);
        ++m_decodedNext;
        if (!m_stream || !ReadDecoded(file.unpackedSize, &bytes)) {
            m_stream.reset();
            bytes.clear();
            bytes.shrink_to_fit();
            return Refuse(TEXT_RAR_DECODER_FAILED);
        }
        return MatchesStoredCrc(bytes);
    }

    // Runs the decoder once, at the first solid member to read, for every member from there on
    // that can be read at all.
    bool StartDecoder() {
        if (m_decoderTried)
            return m_stream != nullptr || m_decodedNext < m_decoded.size();
        m_decoderTried = true;
        for (size_t index = m_solidCurrent; index < m_rar4.files.size(); ++index) {
            const Rar4File& file = m_rar4.files[index];
            if (!file.intact)
                break;
            if (file.solid && !file.directory && !file.link && !file.encrypted &&
                !file.splitBefore && !file.splitAfter &&
                file.unpackedSize <= static_cast<uint64_t>(kMaxMemberSize))
                m_decoded.push_back(index);
        }
        if (m_decoder)
            m_stream = m_decoder->Start(m_file, m_decoded, m_decoderProblem);
        else
            m_decoderProblem = TEXT_RAR_DECODER_MISSING;
        if (!m_stream)
            m_decoded.clear();
        return m_stream != nullptr;
    }

    // Reads `size` bytes of the decoder's output into `bytes`, or past them when null.
    bool ReadDecoded(uint64_t size, std::vector<uint8_t>* bytes) {
        if (!m_stream)
            return false;
        std::vector<uint8_t> discard;
        std::vector<uint8_t>& into = bytes ? *bytes : discard;
        try {
            while (size > 0) {
                const size_t piece = static_cast<size_t>(std::min<uint64_t>(size, kReadChunk));
                const size_t at = bytes ? into.size() : 0;
                into.resize(at + piece);
                const ptrdiff_t got = m_stream->Read(into.data() + at, piece);
                if (got <= 0)
                    return false;
                into.resize(at + static_cast<size_t>(got));
                size -= static_cast<uint64_t>(got);
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // --- Reading and checking data --------------------------------------------------------------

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
        if (m_solid)
            return m_rar4.files[m_solidCurrent].unpackedSize == unpackedSize
                       ? m_rar4.files[m_solidCurrent].crc
                       : std::nullopt;
        if (m_rar5)
            return m_rar5Current ? m_rar5Files[*m_rar5Current].crc : std::nullopt;
        if (m_entryIndex < m_rar4.files.size()) {
            // Names are not compared in the RAR 4 walk: the size tells that it is the same
            // member.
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
        if (m_rar5Current)
            return m_rar5Files[*m_rar5Current].encrypted;
        return !m_rar5 && m_entryIndex < m_rar4.files.size() &&
               m_rar4.files[m_entryIndex].encrypted;
    }

    std::shared_ptr<IRarDecoder> m_decoder;  // for solid RAR 4 archives; none when null
    CRegularFile m_file;  // the archive; outlives m_archive, which reads it (or m_image)
    CByteArena m_imageArena;
    const uint8_t* m_image = nullptr;  // the whole archive, when it was read into memory
    size_t m_imageSize = 0;
    ArchivePtr m_archive;              // declared after m_file, so it is freed first
    archive_entry* m_entry = nullptr;  // owned by m_archive, valid until the next header
    State m_state = State::Closed;
    bool m_rar5 = false;
    std::vector<Rar5File> m_rar5Files;
    size_t m_rar5Next = 0;                // the first file of the walk not handed out yet
    std::optional<size_t> m_rar5Current;  // the walk's file that the current entry is
    Rar4Layout m_rar4;
    std::string m_name;  // of the member whose header was read last
    size_t m_entryIndex = 0;
    bool m_swallowed = false;  // the entry is a RAR 4 member libarchive merged into the last
    bool m_synthetic = false;  // the entry is a file libarchive passed over (HiddenContinuation)
    std::string m_extractError;

    // A solid RAR 4 archive: its members come from the walk (m_rar4), and those whose data goes
    // on from the members before them from the decoder, which runs once for all of them.
    bool m_solid = false;
    size_t m_solidNext = 0;     // the next file of the walk to look at
    size_t m_solidCurrent = 0;  // the file handed out last
    std::unique_ptr<IRarDecodedStream> m_stream;
    std::vector<size_t> m_decoded;  // the files the decoder writes, in order
    size_t m_decodedNext = 0;       // the first of them not read from the stream yet
    bool m_decoderTried = false;
    std::string m_decoderProblem;  // why the decoder did not start
};

}  // namespace

std::unique_ptr<IRarReader> MakeRarReader() {
    return MakeRarReaderWith(MakeUnarDecoder());
}

std::unique_ptr<IRarReader> MakeRarReaderWith(std::shared_ptr<IRarDecoder> decoder) {
    return std::make_unique<CLibarchiveRarReader>(std::move(decoder));
}
