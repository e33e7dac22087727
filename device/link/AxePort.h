#pragma once

#include <string>
#include <vector>

// The device's ports are the MIDI ports whose names contain "AXE", in capitals: "Axe" is some
// other device. Returns the index of the first such name, or -1 when there is none.
int FindAxePort(const std::vector<std::string>& names);
