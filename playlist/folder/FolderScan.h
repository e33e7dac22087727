#pragma once

#include <string>
#include <vector>

// True when the name's last four characters are ".syx" in any letter case.
bool HasSyxExtension(const std::string& name);

// Appends every .syx file below `folder` to `items`, depth first, in the order the file system
// lists the entries. Links to folders are followed, but no folder is entered twice, so a link
// cycle ends. Folders that cannot be listed add nothing.
void ScanFolder(const std::string& folder, std::vector<std::string>& items);
