#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZipArchive.h"
#include "collection/Collection.h"

// The .syx members of a ZIP archive, in central-directory order. The archive stays open while it
// is the collection, and each member is decompressed afresh when it is sent, so a send never
// changes what a later send reads.
class CZipCollection : public ICollection {
  public:
    // Opens the archive and finds its members named "*.syx" in any letter case. False with the
    // reader's description in `error` when the archive cannot be opened.
    bool Open(const std::string& path, std::string& error);

    int Mode() const override { return MODE_ZIP; }
    const char* ModeTitle() const override { return "ZIP archive"; }
    size_t Count() const override { return m_members.size(); }
    std::string Name(size_t item) const override;
    t_itemread Read(size_t item, std::vector<uint8_t>& bytes) override;
    void KeepSentBytes(size_t, const std::vector<uint8_t>&) override {}
    bool WriteItem(size_t item, const std::string& folder, std::string& error) override;
    std::optional<uint64_t> Size(size_t item) const override {
        return m_zip.MemberSize(m_members[item]);
    }
    // Opens the archive's file again, with a handle of its own, on its first read.
    std::unique_ptr<IListingReader> MakeListingReader() const override;

  private:
    CZipArchive m_zip;
    std::vector<uint64_t> m_members;  // central-directory indexes
};
