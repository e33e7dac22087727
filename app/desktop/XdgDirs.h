#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The per-user folders of the XDG base directory layout that the desktop integration writes to.
struct t_xdgdirs {
    std::filesystem::path dataHome;    // $XDG_DATA_HOME, else ~/.local/share
    std::filesystem::path configHome;  // $XDG_CONFIG_HOME, else ~/.config
    // $XDG_DATA_DIRS (else /usr/local/share and /usr/share): where installed packages put their
    // desktop entries and MIME types.
    std::vector<std::filesystem::path> dataDirs;

    // From the environment. A variable that is unset, empty or not an absolute path is ignored,
    // as the layout asks; without HOME either, the folder stays empty.
    static t_xdgdirs FromEnvironment();
};

// Where the program keeps its state between runs: $XDG_STATE_HOME, else ~/.local/state; empty
// without either.
std::filesystem::path XdgStateHome();

// The running program's own file (its absolute path), or empty when it cannot be had.
std::string ProgramFilePath();
