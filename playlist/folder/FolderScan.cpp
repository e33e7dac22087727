#include "FolderScan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <set>
#include <utility>

#include "common/Text.h"

bool HasSyxExtension(const std::string& name) {
    return LowerCaseTail(name) == ".syx";
}

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

using VisitedFolders = std::set<std::pair<dev_t, ino_t>>;

void ScanInto(const std::string& folder, std::vector<std::string>& items, VisitedFolders& visited) {
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !visited.insert({info.st_dev, info.st_ino}).second)
        return;
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir)
        return;
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = prefix + name;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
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
