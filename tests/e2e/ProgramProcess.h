#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SpawnProcess.h"
#include "SyxImages.h"

// Runs the real toneferry executable for end-to-end tests: off screen, or on the X display
// given. Its settings live in a folder of its own ($XDG_CONFIG_HOME), empty unless the test
// passes one it has written, and so do the auditions it keeps ($XDG_STATE_HOME), unless
// `extraEnvironment` names a folder for them. `extraEnvironment` ("NAME=value") is added to its
// environment.
class ProgramProcess {
  public:
    explicit ProgramProcess(std::vector<std::string> arguments, const std::string& display = {},
                            const std::filesystem::path& configHome = {},
                            const std::vector<std::string>& extraEnvironment = {}) {
        std::vector<std::string> all = {TONEFERRY_EXECUTABLE};
        all.insert(all.end(), arguments.begin(), arguments.end());
        // The desktop files it makes at start go to a folder of its own too, not the user's.
        std::vector<std::string> environment = {
            "XDG_CONFIG_HOME=" + (configHome.empty() ? m_config.path() : configHome).string(),
            "XDG_DATA_HOME=" + m_data.path().string()};
        if (display.empty()) {
            environment.push_back("QT_QPA_PLATFORM=offscreen");
        } else {
            environment.push_back("QT_QPA_PLATFORM=xcb");
            environment.push_back("DISPLAY=" + display);
        }
        bool stateGiven = false;
        for (const std::string& variable : extraEnvironment)
            stateGiven = stateGiven || variable.rfind("XDG_STATE_HOME=", 0) == 0;
        if (!stateGiven)
            environment.push_back("XDG_STATE_HOME=" + m_state.path().string());
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        m_pid = SpawnProcess(all, environment);
    }
    ~ProgramProcess() {
        if (m_pid > 0 && !m_status) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool Started() const { return m_pid > 0; }

    // The exit code once the program has ended by itself within `timeout`; nothing otherwise.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_status && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return m_status;
    }

  private:
    TempFolder m_config;
    TempFolder m_data;
    TempFolder m_state;
    pid_t m_pid = -1;
    std::optional<int> m_status;
};
