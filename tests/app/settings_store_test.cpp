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

// A settings file kept elsewhere (a dotfiles folder) and reached through a symbolic link, or a
// chain of them, is written at its target: the link stays a link, the target holds the values,
// and no temporary file is left beside either.
TEST(SettingsStore, ASymlinkedFileIsWrittenAtItsTarget) {
    namespace fs = std::filesystem;
    enum Shape { Relative, Chained, TargetMissing };
    for (const Shape shape : {Relative, Chained, TargetMissing}) {
        SCOPED_TRACE(static_cast<int>(shape));
        const bool chained = shape == Chained;
        TempFolder folder;
        fs::create_directories(folder / "dotfiles");
        fs::create_directories(folder / "config" / "Toneferry");
        const auto target = folder / "dotfiles" / "Toneferry.conf";
        if (shape != TargetMissing)
            std::ofstream(target) << "[General]\nCab%20Block=2\n";
        const auto link = folder / "config" / "Toneferry" / "Toneferry.conf";
        if (chained) {
            fs::create_symlink(target, folder / "dotfiles" / "current.conf");
            fs::create_symlink("../../dotfiles/current.conf", link);
        } else {
            fs::create_symlink("../../dotfiles/Toneferry.conf", link);
        }
        std::ostringstream errors;
        {
            QtSettings settings(Path(link), errors);
            settings.WriteInt("Pinned", 1);
        }
        EXPECT_TRUE(fs::is_symlink(link));
        QtSettings fromTarget(Path(target), errors);
        EXPECT_EQ(fromTarget.ReadInt("Pinned", 0), 1);
        EXPECT_EQ(fromTarget.ReadString("Cab Block", ""), shape == TargetMissing ? "" : "2");
        EXPECT_EQ(errors.str(), "");
        for (const auto& dir : {folder / "dotfiles", folder / "config" / "Toneferry"})
            for (const auto& entry : fs::directory_iterator(dir))
                EXPECT_TRUE(entry.path().filename() == "Toneferry.conf" ||
                            entry.path().filename() == "current.conf")
                    << entry.path();
    }
}

// A value written by hand reads as it was written where QSettings would read something else
// into it (a typed value, a list, a comment cut off, a continued line), and as QSettings reads
// it where the difference is only the INI format's quoting and escapes. Once the program writes
// the file, the value is still the same at the next start, however it was written.
TEST(SettingsStore, HandWrittenValuesReadAsWrittenAndStaySo) {
    struct Case {
        const char* line;       // as in the file, after "AxeChangeHost="
        const char* asWritten;  // ReadAsWritten
    };
    for (const Case& c : {
             Case{"@Size(1 2)", "@Size(1 2)"},
             Case{"@Invalid()", "@Invalid()"},
             Case{"@String(host)", "@String(host)"},
             Case{"127.0.0.1;9", "127.0.0.1;9"},
             Case{"a.example, b.example", "a.example, b.example"},
             Case{"host\\", "host\\"},
             Case{"  axe.example:8080  ", "axe.example:8080"},
             Case{"\"a.example;b\"", "a.example;b"},
             Case{"@@host", "@host"},
             Case{"http://axe.example/a%20b", "http://axe.example/a%20b"},
         }) {
        SCOPED_TRACE(c.line);
        TempFolder folder;
        const auto file = folder / "Toneferry.conf";
        std::ofstream(file) << "[General]\nAxeChangeHost=ignored\nAxeChangeHost=" << c.line
                            << "\n[Other]\nAxeChangeHost=elsewhere\n";
        std::ostringstream errors;
        {
            QtSettings settings(Path(file), errors);
            EXPECT_EQ(settings.ReadAsWritten("AxeChangeHost", "none"), c.asWritten);
            settings.WriteInt("Pinned", 1);  // the whole file written again
        }
        QtSettings again(Path(file), errors);
        EXPECT_EQ(again.ReadAsWritten("AxeChangeHost", "none"), c.asWritten);
        EXPECT_EQ(again.ReadInt("Pinned", 0), 1);
        EXPECT_EQ(errors.str(), "");
    }

    TempFolder folder;
    const auto file = folder / "Toneferry.conf";
    std::ofstream(file) << "; AxeChangeHost=commented\n[Other]\nAxeChangeHost=elsewhere\n";
    std::ostringstream errors;
    QtSettings settings(Path(file), errors);
    EXPECT_EQ(settings.ReadAsWritten("AxeChangeHost", "none"), "none");
}
