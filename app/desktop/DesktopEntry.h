#pragma once

#include <string>
#include <vector>

// The program's identity on the desktop: the desktop entry id, the icon name and the MIME type
// of .syx files.
inline constexpr const char* DESKTOP_ID = "org.toneferry.Toneferry";
inline constexpr const char* SYX_MIME_TYPE = "application/x-axefx-syx";

// A launcher for the program, as a desktop entry file.
struct t_desktopentry {
    std::string name;
    std::string comment;                 // left out when empty
    std::string program;                 // the executable's path
    std::vector<std::string> arguments;  // given before the file
    std::string categories;              // left out when empty
    bool noDisplay = false;              // only under "Open With", never among the programs
};

// One argument of an Exec line: quoted when it holds a reserved character, with a literal "%"
// doubled, so that a launcher passes exactly `argument` to the program.
std::string QuoteExecArgument(const std::string& argument);

// The entry's text: an application that opens one .syx file ("%f" after the arguments). It
// declares no MIME type: mimeapps.list ties it to .syx files (CSyxAssociation), so that it never
// becomes their default by being there.
std::string DesktopEntryText(const t_desktopentry& entry);
