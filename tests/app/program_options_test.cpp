// --help and --version of both programs, as built: answered at once, without a display, a
// device or a settings file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

struct Output {
    std::string text;
    int status = -1;
};

// Runs `command` with no display and the settings somewhere that does not exist, and collects
// its standard output.
Output RunCommand(const std::string& command) {
    const std::string line =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "
        "XDG_CONFIG_HOME=/nonexistent/config XDG_DATA_HOME=/nonexistent/data " +
        command;
    Output output;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    size_t count = 0;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.text.append(buffer, count);
    const int status = pclose(pipe);
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

// The text of a manual page as a reader reads it: its requests' names and quotes left out, and
// its lines run together with single spaces.
std::string ManPageText(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(".")) {
            const size_t space = line.find(' ');
            line = space == std::string::npos ? "" : line.substr(space + 1);
        }
        std::string plain;
        for (char c : line)
            if (c != '"')
                plain += c;
        size_t escape;
        while ((escape = plain.find("\\-")) != std::string::npos)
            plain.replace(escape, 2, "-");
        if (!plain.empty())
            text += (text.empty() ? "" : " ") + plain;
    }
    return text;
}

}  // namespace

TEST(ProgramOptions, VersionOfBothPrograms) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {TONEFERRY_EXECUTABLE " --version", "toneferry " TONEFERRY_VERSION "\n"},
        {TONEFERRY_SIM_EXECUTABLE " --version", "toneferry-sim " TONEFERRY_VERSION "\n"},
    };
    for (const auto& [command, expected] : cases) {
        const Output output = RunCommand(command);
        EXPECT_EQ(output.status, 0) << command;
        EXPECT_EQ(output.text, expected) << command;
    }
}

TEST(ProgramOptions, HelpNamesTheCommandLine) {
    for (const char* flag : {" --help", " -h", " /slot --help"}) {
        const Output output = RunCommand(std::string(TONEFERRY_EXECUTABLE) + flag);
        EXPECT_EQ(output.status, 0) << flag;
        EXPECT_TRUE(output.text.starts_with("Usage: toneferry [/slot] [PATH]\n")) << output.text;
        EXPECT_NE(output.text.find("TONEFERRY_MIDI_API"), std::string::npos);
    }
    const Output sim = RunCommand(TONEFERRY_SIM_EXECUTABLE " --help");
    EXPECT_EQ(sim.status, 0);
    EXPECT_NE(sim.text.find("--version"), std::string::npos);
}

// What --help and the manual page say of a path given on the command line, of the "Open With"
// entries and of the settings file agrees with what the program does: a single file closes it a
// second after its send, a folder or an archive keeps it open; the entries are written again when
// they start another copy; every value the program writes is named.
TEST(ProgramOptions, HelpAndManualPageSayWhatTheProgramDoes) {
    const Output help = RunCommand(std::string(TONEFERRY_EXECUTABLE) + " --help");
    EXPECT_NE(help.text.find("folders and archives stay open"), std::string::npos) << help.text;
    EXPECT_EQ(help.text.find("or\n                 folder closes"), std::string::npos);

    const std::string page = ManPageText(TONEFERRY_MAN_PAGE);
    ASSERT_FALSE(page.empty());
    for (const char* said : {"A single file given here closes the program",
                             "folders and archives stay open", "written again when they start",
                             "Recent File 1", "ItemList", "ItemListWidth", "ItemListColumns"})
        EXPECT_NE(page.find(said), std::string::npos) << said;
    for (const char* unsaid : {"A file or folder given here closes", "never updated"})
        EXPECT_EQ(page.find(unsaid), std::string::npos) << unsaid;
}
