#include "FolderScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace {

unsigned char AsciiLower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool EndsWithSyx(const char* name, size_t length) {
    static const char kSyx[] = ".syx";
    if (length < 4)
        return false;
    for (size_t i = 0; i < 4; ++i)
        if (AsciiLower(static_cast<unsigned char>(name[length - 4 + i])) != kSyx[i])
            return false;
    return true;
}

}  // namespace

bool HasSyxExtension(const std::string& name) {
    return EndsWithSyx(name.data(), name.size());
}

namespace {

using VisitedFolders = std::set<std::pair<dev_t, ino_t>>;

// An entry of a folder that the scan looks at: a .syx file or what may be a folder.
struct Entry {
    std::string key;  // the name with ASCII letters in lower case
    std::string name;
    unsigned char type;  // d_type
};

// Name order as a file manager lists a folder: letter case aside (ASCII letters), and names that
// differ only in case in byte order, so the order never depends on the file system or the
// locale. The lower-case keys are made once per entry, and compared whole.
bool EntryBefore(const Entry& a, const Entry& b) {
    const int byKey = a.key.compare(b.key);
    return byKey != 0 ? byKey < 0 : a.name < b.name;
}

// Reads the entries of the folder open as `fd` through getdents64 into `buffer`, which is reused
// from one folder to the next: a listing needs no memory of its own, and no stat beyond the one
// the scan makes. Calls `visit` with each entry's name, its length and its d_type.
template <typename Visit>
bool ListEntries(int fd, std::vector<char>& buffer, Visit visit) {
    for (;;) {
        const long got = syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        for (long at = 0; at < got;) {
            // struct linux_dirent64: d_ino (8), d_off (8), d_reclen (2), d_type (1), d_name.
            const char* record = buffer.data() + at;
            uint16_t length = 0;
            memcpy(&length, record + 16, sizeof length);
            if (length == 0)
                return false;
            const unsigned char type = static_cast<unsigned char>(record[18]);
            const char* name = record + 19;
            visit(name, strnlen(name, static_cast<size_t>(length) - 19), type);
            at += length;
        }
    }
}

struct FdCloser {
    void operator()(const int* fd) const {
        close(*fd);
        delete fd;
    }
};

void ScanInto(const std::string& folder, CFolderFiles& items, VisitedFolders& visited,
              std::vector<char>& buffer) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    std::unique_ptr<const int, FdCloser> owner(new int(fd));
    struct stat info;
    if (fstat(fd, &info) != 0 || !visited.insert({info.st_dev, info.st_ino}).second)
        return;
    std::vector<Entry> entries;
    const bool listed =
        ListEntries(fd, buffer, [&](const char* name, size_t length, unsigned char type) {
            if (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.')))
                return;
            // Most entries of a large tree are other files: they are passed over by name alone,
            // before anything is kept or sorted.
            const bool maybeFolder = type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN;
            if (!maybeFolder && !EndsWithSyx(name, length))
                return;
            Entry& kept = entries.emplace_back(Entry{std::string(name, length), {}, type});
            kept.name = kept.key;
            for (char& c : kept.key)
                c = static_cast<char>(AsciiLower(static_cast<unsigned char>(c)));
        });
    owner.reset();  // closed before going deeper, so deep trees never run out of descriptors
    if (!listed)
        return;
    std::sort(entries.begin(), entries.end(), EntryBefore);
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    std::optional<uint32_t> here;  // this folder among the files' folders, once one is found
    for (const Entry& entry : entries) {
        const bool syx = EndsWithSyx(entry.name.data(), entry.name.size());
        bool isFolder = entry.type == DT_DIR;
        if (entry.type == DT_LNK || entry.type == DT_UNKNOWN) {
            struct stat target;
            isFolder = stat((prefix + entry.name).c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        }
        if (isFolder) {
            ScanInto(prefix + entry.name, items, visited, buffer);
        } else if (syx) {
            if (!here)
                here = items.AddFolder(prefix);
            items.AddFile(*here, entry.name.data(), entry.name.size());
        }
    }
}

}  // namespace

std::string CFolderFiles::Path(size_t file) const {
    const size_t start = file == 0 ? 0 : m_nameEnd[file - 1];
    return m_folders[m_folderOf[file]] + m_names.substr(start, m_nameEnd[file] - start);
}

uint32_t CFolderFiles::AddFolder(std::string path) {
    m_folders.push_back(std::move(path));
    return static_cast<uint32_t>(m_folders.size() - 1);
}

void CFolderFiles::AddFile(uint32_t folder, const char* name, size_t length) {
    m_folderOf.push_back(folder);
    m_names.append(name, length);
    m_nameEnd.push_back(m_names.size());
}

CFolderFiles ScanFolderFiles(const std::string& folder) {
    CFolderFiles files;
    VisitedFolders visited;
    std::vector<char> buffer(64 * 1024);
    ScanInto(folder, files, visited, buffer);
    return files;
}

void ScanFolder(const std::string& folder, std::vector<std::string>& items) {
    const CFolderFiles files = ScanFolderFiles(folder);
    items.reserve(items.size() + files.Count());
    for (size_t i = 0; i < files.Count(); ++i)
        items.push_back(files.Path(i));
}
