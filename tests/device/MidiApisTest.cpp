// Which MIDI systems the program tries: ALSA only where its sequencer can be opened (or when
// asked for), so a machine without one hears nothing from the ALSA library at start.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "link/MidiApis.h"

namespace {

bool Compiled(RtMidi::Api api) {
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    return std::find(compiled.begin(), compiled.end(), api) != compiled.end();
}

// Sets an environment variable for the scope, and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

}  // namespace

TEST(MidiApis, AlsaOnlyWithASequencerOrWhenAskedFor) {
    if (!Compiled(RtMidi::LINUX_ALSA) || !Compiled(RtMidi::UNIX_JACK))
        GTEST_SKIP() << "RtMidi here lacks ALSA or JACK";
    const std::filesystem::path sequencer =
        std::filesystem::temp_directory_path() / ("toneferry-seq-" + std::to_string(getpid()));
    std::ofstream(sequencer).put('\0');
    const std::string present = sequencer.string();
    const std::string missing = present + "-missing";

    struct Case {
        const char* forced;
        const std::string& device;
        std::vector<RtMidi::Api> apis;
    };
    const Case cases[] = {
        {nullptr, present, {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK}},
        {nullptr, missing, {RtMidi::UNIX_JACK}},
        {"alsa", missing, {RtMidi::LINUX_ALSA}},
        {"jack", present, {RtMidi::UNIX_JACK}},
    };
    for (const Case& c : cases) {
        const ScopedEnv env("TONEFERRY_MIDI_API", c.forced);
        EXPECT_EQ(CandidateMidiApis(c.device.c_str()), c.apis)
            << (c.forced ? c.forced : "-") << " " << c.device;
    }
    std::filesystem::remove(sequencer);
}
