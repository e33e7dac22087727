/*
 * Keeps the .syx members of an archive in memory and serves sends, listings and exports from
 * there. ReadMembers runs through the reader once and puts the contents in the arena. Each member
 * then has two views of its bytes: `archived`, which stays fixed and feeds sizes, listings and
 * exports, and `file`, which Read returns and KeepSentBytes updates. A member without contents
 * keeps its place, so item numbers stay in step with m_members.
 */
#include "RarCollection.h"

#include <algorithm>
#include <optional>

#include "common/FileWriter.h"

void CRarCollection::ReadMembers(IRarReader& reader) {
    std::string name;
    std::vector<uint8_t> bytes;  // reused: each member is copied into the arena
    while (reader.ReadHeader(name)) {
        if (!name.ends_with(".syx")) {
            reader.Skip();
            continue;
        }
        // Added before extraction, so a member that fails still has its name and place in the
        // list.
        Member& member = m_members.emplace_back(Member{name, {}, {}, false, {}});
        if (reader.Extract(bytes)) {
            if (!Store(member, bytes))
                break;
            continue;
        }
        // The reader says why it refused a member, and can go on to the next one.
        member.error = reader.ExtractError();
        // A refusal without a reason ends the reading. The member stays with no contents and no
        // error, which Read reports as Skipped.
        if (member.error.empty())
            break;
    }
}

std::string CRarCollection::OpenNote() const {
    const size_t unread =
        static_cast<size_t>(std::count_if(m_members.begin(), m_members.end(), [](const Member& m) {
            // Found by comparing the whole error text, so only members whose error is exactly this
            // constant are counted.
            return m.error == TEXT_RAR_NEEDS_DECODER;
        }));
    if (unread == 0)
        return {};
    return std::to_string(unread) + " of " + std::to_string(m_members.size()) +
           " files could not be read: this solid RAR archive needs unar to read them, and unar "
           "is not installed.";
}

bool CRarCollection::Store(Member& member, const std::vector<uint8_t>& bytes) {
    if (!Copy(bytes, member.archived))
        return false;
    // Both views share one piece of the arena at first. KeepSentBytes tells from the equal
    // pointers that it must not write there.
    member.file = member.archived;
    member.held = true;
    return true;
}

// `file` is assigned only once the bytes are in place, so on failure it still points at its former
// contents.
bool CRarCollection::Copy(const std::vector<uint8_t>& bytes, t_rarfile& file) {
    // The size is kept in 32 bits; a larger buffer is refused rather than recorded with a cut-off
    // length.
    if (bytes.size() > UINT32_MAX)
        return false;
    uint8_t* stored = m_arena->Allocate(bytes.size());
    if (!stored)
        return false;
    std::copy(bytes.begin(), bytes.end(), stored);
    file = {stored, static_cast<uint32_t>(bytes.size())};
    return true;
}

std::optional<uint64_t> CRarCollection::Size(size_t item) const {
    const Member& member = m_members[item];
    if (!member.held)
        return std::nullopt;
    return member.archived.nSize;
}

namespace {

class CRarListingReader : public IListingReader {
  public:
    CRarListingReader(std::shared_ptr<const CByteArena> arena,
                      std::vector<std::optional<t_rarfile>> archived)
        : m_arena(std::move(arena)), m_archived(std::move(archived)) {}
    bool ReadForListing(size_t item, size_t limit, std::vector<uint8_t>& bytes,
                        uint64_t& size) override {
        if (item >= m_archived.size() || !m_archived[item])
            return false;
        const t_rarfile& file = *m_archived[item];
        size = file.nSize;
        // At most `limit` bytes are copied, but `size` reports the whole member: 4,000 bytes with
        // a limit of 256 give 256 bytes and a size of 4,000.
        bytes.assign(file.pData, file.pData + std::min<size_t>(file.nSize, limit));
        return true;
    }

  private:
    std::shared_ptr<const CByteArena> m_arena;  // where m_archived points
    // None for members without readable contents.
    std::vector<std::optional<t_rarfile>> m_archived;
};

}  // namespace

std::unique_ptr<IListingReader> CRarCollection::MakeListingReader() const {
    std::vector<std::optional<t_rarfile>> archived;
    archived.reserve(m_members.size());
    // One entry is made for each member, empty ones included, so the reader's item numbers match
    // the collection's. The entries are copies, and the reader needs only the arena to stay alive.
    for (const Member& member : m_members)
        archived.push_back(member.held && member.error.empty()
                               ? std::optional<t_rarfile>(member.archived)
                               : std::nullopt);
    return std::make_unique<CRarListingReader>(m_arena, std::move(archived));
}

t_itemread CRarCollection::Read(size_t item, std::vector<uint8_t>& bytes) {
    const Member& member = m_members[item];
    if (!member.error.empty())
        return {t_itemread::Failed, member.error};
    if (!member.held)
        return {t_itemread::Skipped, {}};
    bytes.assign(member.file.pData, member.file.pData + member.file.nSize);
    return {t_itemread::Ready, {}};
}

void CRarCollection::KeepSentBytes(size_t item, const std::vector<uint8_t>& bytes) {
    Member& member = m_members[item];
    // Unchanged bytes return here and take no arena space. For a 100-byte member, the first
    // changed send gets a new piece, a second one of 100 bytes overwrites that piece, and one of
    // 90 bytes gets another, because only an equal size is reused.
    if (!member.held || std::equal(bytes.begin(), bytes.end(), member.file.pData,
                                   member.file.pData + member.file.nSize))
        return;
    // The bytes as archived are never written over: the sent ones get their own copy first.
    if (bytes.size() == member.file.nSize && member.file.pData != member.archived.pData)
        std::copy(bytes.begin(), bytes.end(), member.file.pData);
    else
        Copy(bytes, member.file);  // replaced bytes stay in the arena until the collection goes
}

bool CRarCollection::WriteItem(size_t item, const std::string& folder, std::string& error) {
    const Member& member = m_members[item];
    // A member that was refused gives the reader's reason after its name; one that merely has no
    // contents gets the general text.
    if (!member.held) {
        error = member.error.empty() ? "No contents for " + member.name
                                     : member.name + ": " + member.error;
        return false;
    }
    return WriteFileInto(folder, MemberFileName(member.name), member.archived.pData,
                         member.archived.nSize, error);
}
