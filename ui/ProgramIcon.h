#pragma once

#include <QIcon>

// The program's icon: the desktop theme's, as installed with the package, or else the copy built
// into the program, so that a run from the build folder has its window icon too.
QIcon ProgramIcon();
