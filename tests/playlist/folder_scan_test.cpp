// The folder scan: depth first in name order, any-case ".syx", link cycles.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "SyxImages.h"
#include "folder/FolderScan.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Scan(const fs::path& folder) {
    std::vector<std::string> items;
    ScanFolder(folder.string(), items);
    return items;
}

}  // namespace

TEST(FolderScan, NamesEndingInSyxInAnyCase) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"PRESET.SYX", true},      {"Preset.Syx", true}, {".syx", true}, {"a.sYx", true},
        {"preset.syx.bak", false}, {"presetsyx", false}, {"syx", false}, {"x.zip", false},
    };
    for (const auto& [name, found] : cases)
        EXPECT_EQ(HasSyxExtension(name), found) << name;

    TempFolder folder;
    for (const auto& [name, found] : cases)
        WriteFile(folder / name, {0xF0});
    fs::create_directories(folder / "presets.syx");
    WriteFile(folder / "presets.syx" / "inner.syx", {0xF0});
    auto items = Scan(folder.path());
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<std::string>{
                         (folder / ".syx").string(), (folder / "PRESET.SYX").string(),
                         (folder / "Preset.Syx").string(), (folder / "a.sYx").string(),
                         (folder / "presets.syx" / "inner.syx").string()}));
}

TEST(FolderScan, DepthFirstInNameOrderWhateverTheCase) {
    TempFolder folder;
    // Made in an order unlike the wanted one, so the file system's own order cannot pass.
    // Names that differ only in case go in byte order; only ASCII letters have a case here
    // (\303\211 and \303\251 are É and é in UTF-8).
    for (const char* name : {"preset_32.syx", "\303\251a.syx", "Zeta.syx", "b/y.syx", "B2/Y.syx",
                             "b/C/w.syx", "b/a.syx", "alpha.syx", "Preset_1.syx", "\303\211a.syx",
                             "preset_10.syx", "Alpha.syx", "_x.syx"})
        WriteFile(folder / name, {0xF0});
    const std::vector<std::string> names = {
        "_x.syx",   "Alpha.syx",     "alpha.syx",    "b/a.syx",       "b/C/w.syx",
        "b/y.syx",  "B2/Y.syx",      "Preset_1.syx", "preset_10.syx", "preset_32.syx",
        "Zeta.syx", "\303\211a.syx", "\303\251a.syx"};
    std::vector<std::string> expected;
    for (const auto& name : names)
        expected.push_back((folder / name).string());
    EXPECT_EQ(Scan(folder.path()), expected);
}

TEST(FolderScan, FollowsLinksButStopsAtCycles) {
    TempFolder folder;
    WriteFile(folder / "real" / "a.syx", {0xF0});
    fs::create_directory_symlink(folder.path(), folder / "real" / "loop");  // back to the top
    fs::create_directory_symlink(folder / "real", folder / "alias");
    fs::create_symlink(folder / "real" / "a.syx", folder / "link.syx");
    const auto items = Scan(folder.path());
    // The file is found once through the folder, once as a file link; no folder twice.
    EXPECT_EQ(std::count_if(items.begin(), items.end(),
                            [](const std::string& item) { return item.ends_with("a.syx"); }),
              1);
    EXPECT_EQ(std::count_if(items.begin(), items.end(),
                            [](const std::string& item) { return item.ends_with("link.syx"); }),
              1);
    EXPECT_EQ(items.size(), 2u);
}

TEST(FolderScan, UnreadableSubFolderIsSkipped) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    TempFolder folder;
    WriteFile(folder / "a.syx", {0xF0});
    WriteFile(folder / "locked" / "b.syx", {0xF0});
    fs::permissions(folder / "locked", fs::perms::none);
    EXPECT_EQ(Scan(folder.path()), std::vector<std::string>{(folder / "a.syx").string()});
    fs::permissions(folder / "locked", fs::perms::owner_all);
}

TEST(FolderScan, MissingFolderAddsNothing) {
    EXPECT_TRUE(Scan("/nonexistent/toneferry/folder").empty());
}
