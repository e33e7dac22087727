#include "CommandLine.h"

t_commandline ParseCommandLine(const std::vector<std::string>& arguments) {
    t_commandline result;
    bool havePath = false;
    for (const std::string& argument : arguments) {
        if (argument == "/slot") {
            ++result.slotMenus;
        } else if (argument.starts_with("-")) {
            continue;
        } else if (!havePath) {
            result.path = argument;
            havePath = true;
        }
    }
    return result;
}
