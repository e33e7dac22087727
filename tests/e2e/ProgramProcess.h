#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SpawnProcess.h"
#include "SyxImages.h"
#include "link/DeviceLink.h"

// Runs the real toneferry executable for end-to-end tests: off screen, or on the X display
// given. Its settings live in a folder of its own ($XDG_CONFIG_HOME), empty unless the test
// passes one it has written, and so do the auditions it keeps ($XDG_STATE_HOME), unless
// `extraEnvironment` names a folder for them. `extraEnvironment` ("NAME=value") is added to its
// environment. What it writes on standard error is kept for the test to read, and copied to the
// test's own when the object goes.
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
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, ErrorsPath().c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        m_pid = SpawnProcess(all, environment, &actions);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ProgramProcess() {
        Kill();
        std::cerr << ErrorOutput();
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

    // Ends the program at once (it closes nothing); for a program that stays open.
    void Kill() {
        if (m_pid > 0 && !m_status) {
            kill(m_pid, SIGKILL);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_status = 128 + SIGKILL;
        }
    }
    // What the program has written on standard error so far.
    std::string ErrorOutput() const {
        std::ifstream file(ErrorsPath());
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    // How many images the program has reported sending a second time (after a late JACK cycle).
    unsigned long Resends() const {
        std::istringstream lines(ErrorOutput());
        unsigned long count = 0;
        for (std::string line; std::getline(lines, line);)
            count += line == TEXT_SENT_AGAIN ? 1 : 0;
        return count;
    }

  private:
    std::filesystem::path ErrorsPath() const { return m_errors.path() / "stderr.txt"; }

    TempFolder m_config;
    TempFolder m_data;
    TempFolder m_state;
    TempFolder m_errors;
    pid_t m_pid = -1;
    std::optional<int> m_status;
};
