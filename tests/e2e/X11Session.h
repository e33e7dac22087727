#pragma once

// A private X server (Xvfb) for end-to-end tests of the real window, and xdotool to find its
// windows and press keys the way a user does.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SpawnProcess.h"

namespace x11 {

// Runs `command` with DISPLAY set to `display`; its standard output, or nothing when it failed.
inline std::optional<std::string> RunOn(const std::string& display,
                                        const std::vector<std::string>& command) {
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const pid_t pid = SpawnProcess(command, {"DISPLAY=" + display}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string output;
    char buffer[256];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

// Xvfb on a display number it picks itself, for as long as the object lives; its screen is
// `screen` ("WIDTHxHEIGHTxDEPTH").
class XServer {
  public:
    explicit XServer(std::string screen = "1024x768x24") : m_screen(std::move(screen)) {
        // Each server starts at a display number of its own choosing (from the process id),
        // away from the low numbers every other server on the machine tries first; a number
        // already taken makes Xvfb end at once, and the next one is tried.
        std::string number;
        for (int attempt = 0; attempt < 8 && number.empty(); ++attempt) {
            const int display = 100 + (static_cast<int>(getpid()) * 7 + attempt * 131) % 800;
            number = Start(display);
        }
        if (number.empty())
            return;
        // The number comes once the server listens, yet on a busy machine (other servers
        // starting and ending beside it) its first clients were seen refused: it counts as
        // started once a client gets through.
        const std::string display = ":" + number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (RunOn(display, {"xprop", "-root", "-len", "0", "_NET_SUPPORTED"})) {
                m_display = display;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

  private:
    // Starts Xvfb on display `display`; its number once it listens, or empty when it did not
    // start there (it has then ended).
    std::string Start(int display) {
        // Xvfb writes its display number once it accepts clients. Without -noreset it resets
        // whenever its last client leaves (xprop, xdotool and the accessibility bus launcher
        // come and go all the time), and a client that connects during the reset is refused.
        const std::string number = SpawnAndReadReadyLine(
            [&](int fd) {
                return std::vector<std::string>{"Xvfb",       ":" + std::to_string(display),
                                                "-displayfd", std::to_string(fd),
                                                "-screen",    "0",
                                                m_screen,     "-nolisten",
                                                "tcp",        "-noreset"};
            },
            m_pid);
        if (number.empty() && m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        return number;
    }

  public:
    ~XServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& Display() const { return m_display; }

  private:
    std::string m_screen;
    pid_t m_pid = -1;
    std::string m_display;
};

// A stacking window manager (Openbox) on `display`, for as long as the object lives.
class WindowManager {
  public:
    explicit WindowManager(const std::string& display) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        m_pid = SpawnProcess({"openbox", "--sm-disable"}, {"DISPLAY=" + display}, &actions);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~WindowManager() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    bool Started() const { return m_pid > 0; }

  private:
    pid_t m_pid = -1;
};

// Runs xdotool on `display`; its standard output, or nothing when it failed.
inline std::optional<std::string> Xdotool(const std::string& display,
                                          const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunOn(display, command);
}

// The managed windows from the bottom of the stack to its top, as the window manager lists them
// (_NET_CLIENT_LIST_STACKING), in the decimal form xdotool gives.
inline std::vector<std::string> StackingOrder(const std::string& display) {
    std::vector<std::string> order;
    const auto output = RunOn(display, {"xprop", "-root", "_NET_CLIENT_LIST_STACKING"});
    if (!output)
        return order;
    size_t at = output->find("0x");
    while (at != std::string::npos) {
        size_t end = 0;
        order.push_back(std::to_string(std::stoul(output->substr(at), &end, 16)));
        at = output->find("0x", at + end);
    }
    return order;
}

// True when `upper` is stacked above `lower`: both listed, `upper` later.
inline bool StackedAbove(const std::string& display, const std::string& upper,
                         const std::string& lower) {
    const std::vector<std::string> order = StackingOrder(display);
    const auto u = std::find(order.begin(), order.end(), upper);
    const auto l = std::find(order.begin(), order.end(), lower);
    return u != order.end() && l != order.end() && u > l;
}

// The id of the first visible window whose title is `title`, once one is shown; nothing when
// none appears within `timeout`.
inline std::optional<std::string> WaitForWindow(const std::string& display,
                                                const std::string& title,
                                                std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto found =
                Xdotool(display, {"search", "--onlyvisible", "--name", "^" + title + "$"})) {
            const std::string id = found->substr(0, found->find('\n'));
            if (!id.empty())
                return id;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

// Gives the window the keyboard focus and presses one key on it, as a user would.
inline bool PressKey(const std::string& display, const std::string& window,
                     const std::string& key) {
    return Xdotool(display, {"windowfocus", "--sync", window}).has_value() &&
           Xdotool(display, {"key", "--clearmodifiers", key}).has_value();
}

// Clicks the left button at (x, y) of the window's client area, as a user would.
inline bool Click(const std::string& display, const std::string& window, int x, int y) {
    return Xdotool(display, {"mousemove", "--sync", "--window", window, std::to_string(x),
                             std::to_string(y)})
               .has_value() &&
           Xdotool(display, {"click", "1"}).has_value();
}

// The window's place and size on the screen, its frame (title bar and borders) included, as the
// window manager gives them (_NET_FRAME_EXTENTS: left, right, top, bottom).
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool Intersects(const Rect& other) const {
        return x < other.x + other.width && other.x < x + width && y < other.y + other.height &&
               other.y < y + height;
    }
};

inline std::optional<Rect> FrameRect(const std::string& display, const std::string& window) {
    // xwininfo gives the client area's place on the screen (xdotool's is off by the frame).
    const auto info = RunOn(display, {"xwininfo", "-id", window});
    const auto extents = RunOn(display, {"xprop", "-id", window, "_NET_FRAME_EXTENTS"});
    if (!info || !extents)
        return std::nullopt;
    Rect rect;
    for (const auto& [key, value] : {std::pair{"Absolute upper-left X:", &rect.x},
                                     {"Absolute upper-left Y:", &rect.y},
                                     {"Width:", &rect.width},
                                     {"Height:", &rect.height}}) {
        const size_t at = info->find(key);
        if (at == std::string::npos)
            return std::nullopt;
        *value = std::stoi(info->substr(at + std::string(key).size()));
    }
    int left = 0, right = 0, top = 0, bottom = 0;
    const size_t equals = extents->find('=');
    if (equals == std::string::npos || std::sscanf(extents->c_str() + equals + 1, " %d, %d, %d, %d",
                                                   &left, &right, &top, &bottom) != 4)
        return std::nullopt;
    return Rect{rect.x - left, rect.y - top, rect.width + left + right, rect.height + top + bottom};
}

// The window's size in pixels, as xdotool reports it.
inline std::optional<std::pair<int, int>> WindowSize(const std::string& display,
                                                     const std::string& window) {
    const auto output = Xdotool(display, {"getwindowgeometry", "--shell", window});
    if (!output)
        return std::nullopt;
    int width = -1;
    int height = -1;
    size_t at = 0;
    while (at < output->size()) {
        const size_t end = output->find('\n', at);
        const std::string line = output->substr(at, end - at);
        if (line.rfind("WIDTH=", 0) == 0)
            width = std::stoi(line.substr(6));
        else if (line.rfind("HEIGHT=", 0) == 0)
            height = std::stoi(line.substr(7));
        at = end == std::string::npos ? output->size() : end + 1;
    }
    if (width < 0 || height < 0)
        return std::nullopt;
    return std::make_pair(width, height);
}

}  // namespace x11
