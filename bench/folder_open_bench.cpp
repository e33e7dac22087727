// Folder open of a large tree against `find TREE -iname '*.syx'`.
//
// The tree: 100,000 files in 1,093 folders six levels deep (three sub-folders each), one in five a
// .syx file in any letter case, the rest other files, some of them near misses (".syx.bak").

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ListedOpenBench.h"
#include "OpenBenchSupport.h"
#include "folder/FolderScan.h"

namespace {

constexpr int kFiles = 100000;
constexpr int kSyxEvery = 5;  // 20,000 .syx files
constexpr int kDepth = 6;
// With a depth of 6 the tree has 1 + 3 + 9 + 27 + 81 + 243 + 729 = 1,093 folders, the top one
// included.
constexpr int kBranching = 3;
constexpr int kRounds = 9;

// Lists a folder before its children, depth first, and makes each child on disk before going down
// into it. The caller must have made the top folder. A child that could not be made shows up
// later, when BuildTree fails to open a file in it.
void AddFolders(const std::string& folder, int depth, std::vector<std::string>& folders) {
    folders.push_back(folder);
    if (depth == kDepth)
        return;
    for (int i = 0; i < kBranching; ++i) {
        const std::string child = folder + "/Folder " + std::to_string(depth) + char('A' + i);
        mkdir(child.c_str(), 0755);
        AddFolders(child, depth + 1, folders);
    }
}

bool BuildTree(const std::string& root) {
    // A root that already exists fails here too, so leftover files can't change the counts.
    if (mkdir(root.c_str(), 0755) != 0)
        return false;
    std::vector<std::string> folders;
    AddFolders(root, 0, folders);
    static const char* const kSyxNames[] = {".syx", ".SYX", ".Syx"};
    static const char* const kOtherNames[] = {".txt", ".wav", ".syx.bak", ".pdf"};
    const std::vector<uint8_t> preset = MakePreset(MODEL_AXEFX_II, 1);
    for (int i = 0; i < kFiles; ++i) {
        const bool syx = i % kSyxEvery == 0;
        // Files go round the folders in turn, so each gets 91 or 92. File 5 lands in folders[5] as
        // ".SYX" (5 / 5 % 3 = 1), file 6 in folders[6] as ".syx.bak" (6 % 4 = 2).
        const std::string name = folders[static_cast<size_t>(i) % folders.size()] + "/File " +
                                 std::to_string(i) +
                                 (syx ? kSyxNames[i / kSyxEvery % 3] : kOtherNames[i % 4]);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        // Only the .syx files get contents, the others stay empty. A short write counts as a
        // failure, and the result is kept so that the file is closed before returning.
        const bool written =
            !syx || write(fd, preset.data(), preset.size()) == static_cast<ssize_t>(preset.size());
        close(fd);
        if (!written)
            return false;
    }
    printf("tree: %d files (%d .syx) in %zu folders, %d levels below the top\n", kFiles,
           kFiles / kSyxEvery, folders.size(), kDepth);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Zero or more is an exit code and ends the program before a tree is built; a negative result
    // goes on to the benchmark.
    if (const int code = bench::RunOpenMode(argc, argv); code >= 0)
        return code;

    TempFolder scratch;
    const std::string tree = (scratch / "tree").string();
    if (!BuildTree(tree)) {
        fprintf(stderr, "cannot build the tree under %s\n", scratch.path().c_str());
        return 2;
    }
    constexpr size_t kSyxFiles = kFiles / kSyxEvery;
    std::vector<bench::Contender> contenders = {
        {"find TREE -iname '*.syx', whole process", bench::WallClock([&] {
             return bench::Run({"find", tree, "-iname", "*.syx"}) == 0;
         })},
        {"ScanFolder alone, program warmed up", bench::WallClock([&] {
             // The list starts empty each round, so the count checks that round alone: missing
             // ".SYX" or taking ".syx.bak" would fail it.
             std::vector<std::string> items;
             ScanFolder(tree, items);
             return items.size() == kSyxFiles;
         })},
        {"document folder open + first send, warmed up", bench::WallClock([&] {
             bench::BenchDocument document;
             return document.OpenAndSendFirst(tree) && document.Doc().ItemCount() == kSyxFiles;
         })},
    };
    for (bench::Contender& c :
         bench::FreshProgramContenders("document folder open + first send", tree))
        contenders.push_back(std::move(c));
    for (bench::Contender& c :
         bench::ListedOpenContenders("document folder open + first send", tree))
        contenders.push_back(std::move(c));
    bench::Race(contenders, kRounds);
    const bool met =
        bench::Report("Folder open of 100,000 files (20,000 .syx), six levels", contenders, 3, 0.6);
    // Runs before the results are combined, so a missed first goal doesn't suppress this report.
    const bool listedMet = bench::ReportListed(contenders, 1.0);
    return met && listedMet ? 0 : 1;
}
