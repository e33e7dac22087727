#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

extern char** environ;

// Starts a program with arguments; -1 when it cannot be started. `extraEnvironment` entries
// ("NAME=value") replace those of the test's environment.
inline pid_t SpawnProcess(const std::vector<std::string>& command,
                          const std::vector<std::string>& extraEnvironment = {},
                          posix_spawn_file_actions_t* actions = nullptr,
                          const posix_spawnattr_t* attributes = nullptr) {
    std::vector<std::string> all = command;
    std::vector<char*> argv;
    for (auto& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = extraEnvironment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& extra : extraEnvironment)
            replaced = replaced || extra.substr(0, extra.find('=')) == name;
        if (!replaced)
            environment.push_back(text);
    }
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, attributes, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

// Starts a server that writes one line to a descriptor once it accepts clients; `command` is
// given that descriptor's number. Its standard error goes to /dev/null. Sets `pid` (-1 when it
// cannot be started) and returns the line, empty when none came.
inline std::string SpawnAndReadReadyLine(
    const std::function<std::vector<std::string>(int)>& command, pid_t& pid,
    const posix_spawnattr_t* attributes = nullptr) {
    pid = -1;
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid = SpawnProcess(command(fds[1]), {}, &actions, attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string line;
    char c;
    while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        line.push_back(c);
    close(fds[0]);
    return line;
}
