#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "AuditionStore.h"
#include "collection/Collection.h"
#include "document/AuditionOrder.h"

// How an audition is kept and taken back again, whatever store keeps it. A kept audition names
// its items, so that it can be taken back over the collection as it is then, changed or not.

// The items of `collection`, by item, as a kept audition names them.
std::vector<t_saveditem> ItemKeysOf(const ICollection& collection);

// What tells whether a collection is still the one that was kept: the size and time of the file
// at `path` when it is one (an archive), else the names of its items (a folder, a listing).
std::string FingerprintOf(const std::string& path, const std::vector<t_saveditem>& items);

// The order, current item and marks of `order` as they are kept; `items` as ItemKeysOf gives.
t_savedaudition KeepOf(const CAuditionOrder& order, const std::vector<t_saveditem>& items,
                       bool narrowed, std::string fingerprint);
std::vector<t_saveditem> KeepMarksOf(const std::vector<size_t>& marks,
                                     const std::vector<t_saveditem>& items);

// A kept audition taken back over the collection's items as they are now (`items` as
// ItemKeysOf gives): its order as far as its items are still there, followed by the items that
// came since (unless it was narrowed to its marks); the item that was current, or the first one
// after it that is still there; the marks still there, and how many are not. None when none of
// its items is still there.
struct t_resumed {
    std::vector<size_t> order;  // items
    size_t current = 0;         // a position of `order`
    std::vector<size_t> marks;  // items
    size_t lostMarks = 0;
};
std::optional<t_resumed> ResumeOver(const t_savedaudition& kept,
                                    const std::vector<t_saveditem>& items);
