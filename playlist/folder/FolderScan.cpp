#include "FolderScan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "common/Text.h"

bool HasSyxExtension(const std::string& name) {
    return LowerCaseTail(name) == ".syx";
}

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

using VisitedFolders = std::set<std::pair<dev_t, ino_t>>;

unsigned char AsciiLower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Name order as a file manager lists a folder: letter case aside (ASCII letters), and names that
// differ only in case in byte order, so the order never depends on the file system or the
// locale. One pass: sorting a large folder compares names often.
bool NameBefore(const std::string& a, const std::string& b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const unsigned char x = AsciiLower(static_cast<unsigned char>(a[i]));
        const unsigned char y = AsciiLower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

void ScanInto(const std::string& folder, std::vector<std::string>& items, VisitedFolders& visited) {
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !visited.insert({info.st_dev, info.st_ino}).second)
        return;
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir)
        return;
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    std::vector<std::pair<std::string, unsigned char>> entries;  // name and d_type
    while (const dirent* entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            entries.emplace_back(std::move(name), entry->d_type);
    }
    dir.reset();  // closed before going deeper, so deep trees never run out of descriptors
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return NameBefore(a.first, b.first); });
    for (const auto& [name, type] : entries) {
        // Most entries of a large tree are other files: they are passed over by name alone.
        const bool maybeFolder = type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN;
        if (!maybeFolder && !HasSyxExtension(name))
            continue;
        const std::string path = prefix + name;
        bool isFolder = type == DT_DIR;
        if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat target;
            isFolder = stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        }
        if (isFolder)
            ScanInto(path, items, visited);
        else if (HasSyxExtension(name))
            items.push_back(path);
    }
}

}  // namespace

void ScanFolder(const std::string& folder, std::vector<std::string>& items) {
    VisitedFolders visited;
    ScanInto(folder, items, visited);
}
