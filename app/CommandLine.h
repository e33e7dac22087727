#pragma once

#include <string>
#include <vector>

// What the command line asks for. An argument that begins with "-" is a flag, "/slot" (exactly)
// is a flag that shows the slot menu once per occurrence, and the first other argument is the
// path to open. Absolute paths begin with "/", so no other "/" argument is a flag.
struct t_commandline {
    int slotMenus = 0;
    std::string path;
    bool help = false;     // "--help" or "-h": print the usage and end
    bool version = false;  // "--version": print the version and end
};

t_commandline ParseCommandLine(const std::vector<std::string>& arguments);

// What "--help" prints: the command line, the flags and the environment the program reads.
std::string UsageText();
// What "--version" prints: the program's name and version, one line.
std::string VersionText();
