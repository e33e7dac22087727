#pragma once

#include <list>
#include <string>

// The name's last four characters in lower case ("" when it is shorter): how the program tells
// ".syx", ".zip" and ".rar" names apart whatever their letter case.
std::string LowerCaseTail(const std::string& name);

// True when the name's last four characters are ".syx" in any letter case.
bool HasSyxExtension(const std::string& name);

// Appends every .syx file below `folder` to `items`, depth first, in the order the file system
// lists the entries. Links to folders are followed, but no folder is entered twice, so a link
// cycle ends. Folders that cannot be listed add nothing.
void ScanFolder(const std::string& folder, std::list<std::string>& items);
