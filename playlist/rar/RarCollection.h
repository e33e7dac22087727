#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ByteArena.h"
#include "RarReader.h"
#include "collection/Collection.h"

// One RAR member held whole in memory; the bytes live in the collection's arena.
struct t_rarfile {
    uint8_t* pData = nullptr;
    uint32_t nSize = 0;
};

// The .syx members of a RAR archive, read once into memory when the archive is opened. Members
// are kept by their position in the archive, so two members stored under one name are two items,
// each with its own bytes. Whatever a send leaves of a member's bytes is what the next send of
// that member starts from; the bytes as they are in the archive are kept apart, and they are
// what WriteItem writes.
class CRarCollection : public ICollection {
  public:
    // Reads the members of an opened archive: each name ending in ".syx" (lower case only) is an
    // item. A member the reader refuses (encrypted, split, damaged, too large, failing its CRC
    // check, or one of a solid archive that no decoder could read) stays an item that shows the
    // reader's reason when it is sent, and the reading goes on. A member that cannot be kept in
    // memory ends the reading; its name stays an item without contents, and sending it does
    // nothing.
    void ReadMembers(IRarReader& reader);
    // How many members a missing decoder left unread, and why; empty when none.
    std::string OpenNote() const override;

    int Mode() const override { return MODE_RAR; }
    const char* ModeTitle() const override { return "RAR archive"; }
    size_t Count() const override { return m_members.size(); }
    std::string Name(size_t item) const override { return m_members[item].name; }
    t_itemread Read(size_t item, std::vector<uint8_t>& bytes) override;
    void KeepSentBytes(size_t item, const std::vector<uint8_t>& bytes) override;
    bool WriteItem(size_t item, const std::string& folder, std::string& error) override;
    // Member names are the archive's own, which may climb out of a folder.
    bool NamesMayLeaveFolder() const override { return true; }
    bool HoldsContents() const override { return true; }
    // The size of a member as it is in the archive; none for one that could not be held.
    std::optional<uint64_t> Size(size_t item) const override;
    // Reads the bytes as archived, which no send changes; it keeps the arena alive.
    std::unique_ptr<IListingReader> MakeListingReader() const override;

  private:
    struct Member {
        std::string name;
        t_rarfile archived;  // as read from the archive
        t_rarfile file;      // as the last send left them (the archived bytes until then)
        bool held = false;   // false when the member could not be extracted
        std::string error;   // why it was refused, when the user is told on sending it
    };
    bool Store(Member& member, const std::vector<uint8_t>& bytes);
    // Copies `bytes` into the arena as `file`; false when they cannot be held.
    bool Copy(const std::vector<uint8_t>& bytes, t_rarfile& file);

    std::vector<Member> m_members;
    // Holds the bytes of every member; shared with the listing readers.
    std::shared_ptr<CByteArena> m_arena = std::make_shared<CByteArena>();
};
