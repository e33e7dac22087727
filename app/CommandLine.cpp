/*
 * Sorts the arguments into flags, slot menus and one path in a single pass, and holds the texts
 * for the help and version flags; no argument is an error, so an unknown "-" flag changes nothing.
 */
#include "CommandLine.h"

t_commandline ParseCommandLine(const std::vector<std::string>& arguments) {
    t_commandline result;
    bool havePath = false;
    for (const std::string& argument : arguments) {
        // Tested ahead of the path case, which would otherwise take "/slot" as an absolute path.
        // "/slot /slot a.syx" gives slotMenus 2 and path "a.syx".
        if (argument == "/slot") {
            ++result.slotMenus;
        } else if (argument.starts_with("-")) {
            result.help = result.help || argument == "--help" || argument == "-h";
            result.version = result.version || argument == "--version";
        } else if (!havePath) {
            // havePath, not an empty path, marks the place as taken, so later paths are ignored
            // even after an empty first one.
            result.path = argument;
            havePath = true;
        }
    }
    return result;
}

std::string UsageText() {
    return "Usage: toneferry [/slot] [PATH]\n"
           "Send .syx files to an Axe-Fx II and audition collections of them.\n"
           "\n"
           "  PATH           a .syx file, a folder, a .zip or a .rar archive to open; a single\n"
           "                 file closes the program one second after its successful send,\n"
           "                 folders and archives stay open for auditioning\n"
           "  /slot          pick a user cab slot from a menu first; IRs then go to that slot\n"
           "  -h, --help     print this text and exit\n"
           "      --version  print the version and exit\n"
           "\n"
           "The device is found by the MIDI port names that contain \"AXE\" (ALSA, else JACK);\n"
           "TONEFERRY_MIDI_API=alsa|jack forces one. Settings: $XDG_CONFIG_HOME/Toneferry/"
           "Toneferry.conf.\n";
}

std::string VersionText() {
    return std::string("toneferry ") + TONEFERRY_VERSION + "\n";
}
