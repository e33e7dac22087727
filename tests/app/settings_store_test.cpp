// The settings store when its file cannot be read or written: the defaults, the program going
// on, and one line on the error stream.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "QtSettings.h"
#include "SyxImages.h"

namespace {

QString Path(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

size_t Lines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

TEST(SettingsStore, ValuesSurviveAReopen) {
    TempFolder folder;
    const auto file = folder / "Toneferry" / "Toneferry.conf";
    std::ostringstream errors;
    {
        QtSettings settings(Path(file), errors);
        settings.WriteString("Last Folder", "/home/me/Presets");
        settings.WriteInt("Pinned", 1);
    }
    QtSettings again(Path(file), errors);
    EXPECT_EQ(again.ReadString("Last Folder", ""), "/home/me/Presets");
    EXPECT_EQ(again.ReadInt("Pinned", 0), 1);
    EXPECT_EQ(errors.str(), "");
}

// A folder that is a regular file cannot be written, not even by root.
TEST(SettingsStore, UnwritableFolderGivesDefaultsAndSaysSoOnce) {
    TempFolder folder;
    std::ofstream(folder / "Toneferry") << "a file, not a folder";
    const auto file = folder / "Toneferry" / "Toneferry.conf";
    std::ostringstream errors;
    QtSettings settings(Path(file), errors);
    EXPECT_EQ(settings.ReadString("PreferedCabBlock", "1"), "1");
    EXPECT_EQ(settings.ReadInt("AssociateSyxFiles", 1), 1);
    EXPECT_EQ(errors.str(), "");

    settings.WriteString("PreferedCabBlock", "Both");
    settings.WriteInt("AssociateSyxFiles", 0);
    settings.WriteInt("Pinned", 1);
    EXPECT_EQ(Lines(errors.str()), 1u);
    EXPECT_NE(errors.str().find(file.string()), std::string::npos) << errors.str();
    EXPECT_NE(errors.str().find("cannot be written"), std::string::npos) << errors.str();
}

// A folder where the file should be cannot be read, not even by root.
TEST(SettingsStore, UnreadableFileGivesDefaultsAndSaysSoOnce) {
    TempFolder folder;
    const auto file = folder / "Toneferry.conf";
    std::filesystem::create_directories(file);
    std::ostringstream errors;
    QtSettings settings(Path(file), errors);
    EXPECT_EQ(settings.ReadString("PreferedCabBlock", "1"), "1");
    EXPECT_EQ(settings.ReadInt("Pinned", 0), 0);
    settings.WriteInt("Pinned", 1);
    EXPECT_EQ(Lines(errors.str()), 1u);
    EXPECT_NE(errors.str().find("cannot be read"), std::string::npos) << errors.str();
}
