#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "collection/Collection.h"

// An item's own name and kind, as the item list shows them.
struct t_itemname {
    // The name stored in the item (a preset's or an IR's), or the listing's name for an item of
    // an AxeChange listing; empty when there is none.
    std::string name;
    // "Preset", "IR", "Bank of 128 presets", "Firmware" or "Unknown", with the model it is for
    // when the device would refuse it for its model ("Preset (II XL)", "Preset (Axe-Fx Ultra)"),
    // or TEXT_TOO_LARGE_TO_LIST for an item larger than any image; empty when the item's bytes
    // could not be read (or are not read: AxeChange items are not downloaded for this).
    std::string kind;

    bool operator==(const t_itemname&) const = default;
};

// The kind of an item larger than LISTED_IMAGE_LIMIT: no preset, IR or bank is.
extern const char* const TEXT_TOO_LARGE_TO_LIST;

// The largest item whose own name and kind are read: as large as the archives' members may be,
// and far beyond any bank (all 768 presets of an XL are under 10 MB). Of a larger one only the
// start is read.
constexpr uint64_t LISTED_IMAGE_LIMIT = 64 * 1024 * 1024;

// Reads the own names of a document's items, by position of the order they had when it was
// made. It holds nothing of the document: one thread may read names with it while another sends,
// and it stays usable after the document has closed or replaced the collection.
class CItemNameReader {
  public:
    // `deviceModel`: the model byte of the device the items are sent to.
    CItemNameReader(std::unique_ptr<IListingReader> listing, std::vector<size_t> order,
                    uint8_t deviceModel)
        : m_listing(std::move(listing)), m_order(std::move(order)), m_deviceModel(deviceModel) {}

    size_t Count() const { return m_order.size(); }
    // The name and kind of the item at `position` (nothing for a position past the end). Only
    // the start of an item is read, as far as a preset's or an IR's name lies; a bank, whose
    // presets are counted, is read whole, and the memory it took is given back afterwards.
    t_itemname Read(size_t position);

  private:
    std::unique_ptr<IListingReader> m_listing;  // null when there is no collection
    std::vector<size_t> m_order;
    uint8_t m_deviceModel;
    std::vector<uint8_t> m_bytes;  // reused from one item to the next, as long as it is small
};
