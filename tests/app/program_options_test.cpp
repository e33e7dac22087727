// --help and --version of both programs, as built: answered at once, without a display, a
// device or a settings file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <memory>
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
