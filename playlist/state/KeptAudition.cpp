/*
 * Turns an audition held as item indices into names that outlast a change of the collection, and
 * turns such names back into indices. KeepOf looks up each index of the order and the marks in the
 * keys from ItemKeysOf; ResumeOver searches the keys of the collection as it is now for the kept
 * names. Both rely on key i describing item i.
 */
#include "KeptAudition.h"

#include <sys/stat.h>

#include <cstdint>
#include <unordered_map>

namespace {

// FNV-1a over the items' names.
uint64_t HashOfNames(const std::vector<t_saveditem>& items) {
    // The newline keeps name boundaries in the hash: "ab", "c" and "a", "bc" would otherwise feed
    // it the same bytes.
    uint64_t hash = 14695981039346656037ull;
    for (const t_saveditem& item : items) {
        for (const char c : item.name + '\n') {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

}  // namespace

std::vector<t_saveditem> ItemKeysOf(const ICollection& collection) {
    std::vector<t_saveditem> keys;
    keys.reserve(collection.Count());
    std::unordered_map<std::string, uint32_t> seen;
    for (size_t item = 0; item < collection.Count(); ++item) {
        std::string name = collection.Name(item);
        // Names a, b, a get nth 0, 0, 1, so equal names stay distinct.
        const uint32_t nth = seen[name]++;
        keys.push_back({std::move(name), nth});
    }
    return keys;
}

std::string FingerprintOf(const std::string& path, const std::vector<t_saveditem>& items) {
    struct stat info;
    // The "file" and "items" prefixes keep the two kinds of fingerprint from ever being equal.
    if (!path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return "file " + std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) +
               "." + std::to_string(info.st_mtim.tv_nsec);
    return "items " + std::to_string(items.size()) + " " + std::to_string(HashOfNames(items));
}

std::vector<t_saveditem> KeepMarksOf(const std::vector<size_t>& marks,
                                     const std::vector<t_saveditem>& items) {
    std::vector<t_saveditem> kept;
    for (size_t item : marks)
        if (item < items.size())
            kept.push_back(items[item]);
    return kept;
}

t_savedaudition KeepOf(const CAuditionOrder& order, const std::vector<t_saveditem>& items,
                       bool narrowed, std::string fingerprint) {
    t_savedaudition kept;
    kept.fingerprint = std::move(fingerprint);
    kept.order = KeepMarksOf(order.Items(), items);
    kept.narrowed = narrowed;
    // This is a position of the order, not an item, so it is copied without a lookup.
    kept.current = order.Current();
    kept.marks = KeepMarksOf(order.Marks(), items);
    return kept;
}

std::optional<t_resumed> ResumeOver(const t_savedaudition& kept,
                                    const std::vector<t_saveditem>& items) {
    std::unordered_map<std::string, std::vector<size_t>> byName;
    for (size_t item = 0; item < items.size(); ++item)
        byName[items[item].name].push_back(item);
    // Finds the nth item of that name; none when fewer are left.
    const auto itemOf = [&](const t_saveditem& name) -> std::optional<size_t> {
        const auto found = byName.find(name.name);
        if (found == byName.end() || name.nth >= found->second.size())
            return std::nullopt;
        return found->second[name.nth];
    };
    t_resumed resumed;
    std::vector<bool> placed(items.size(), false);
    std::optional<size_t> current;
    for (size_t position = 0; position < kept.order.size(); ++position) {
        const std::optional<size_t> item = itemOf(kept.order[position]);
        if (!item || placed[*item])
            continue;
        // With A, B, C kept and B current but gone, C at position 2 is the first survivor from
        // position 1 on, so current becomes 1 in the new order A, C.
        if (!current && kept.current && position >= *kept.current)
            current = resumed.order.size();
        placed[*item] = true;
        resumed.order.push_back(*item);
    }
    if (resumed.order.empty())
        return std::nullopt;
    if (!kept.narrowed)
        for (size_t item = 0; item < items.size(); ++item)
            if (!placed[item])
                resumed.order.push_back(item);
    // When nothing from the current position on is left, or none was current, it starts at the
    // first item.
    resumed.current = current.value_or(0);
    for (const t_saveditem& name : kept.marks) {
        const std::optional<size_t> item = itemOf(name);
        // A mark has to lie in the kept order too, not just in the collection.
        if (item && placed[*item])
            resumed.marks.push_back(*item);
        else
            ++resumed.lostMarks;
    }
    return resumed;
}
