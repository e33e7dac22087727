/*
 * Substring search in list order: Synth, AXE A, AXE B gives 1.
 */
#include "AxePort.h"

int FindAxePort(const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].find("AXE") != std::string::npos)
            return static_cast<int>(i);
    }
    return -1;
}
