#include "ProgramIcon.h"

#include "desktop/DesktopEntry.h"

// The built-in copy lives in the resources of this static library: registering them from here
// makes the linker keep them in every program that shows the icon.
static void RegisterIconResources() {
    Q_INIT_RESOURCE(icon);
}

QIcon ProgramIcon() {
    QIcon icon = QIcon::fromTheme(DESKTOP_ID);
    if (!icon.isNull())
        return icon;
    RegisterIconResources();
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QString(":/icons/%1.png").arg(size), QSize(size, size));
    return icon;
}
