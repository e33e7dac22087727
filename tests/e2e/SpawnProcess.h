#pragma once

#include <spawn.h>
#include <sys/types.h>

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
