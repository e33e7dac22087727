#include "ProgramIcon.h"

#include "desktop/DesktopEntry.h"

QIcon ProgramIcon() {
    QIcon icon = QIcon::fromTheme(DESKTOP_ID);
    if (!icon.isNull())
        return icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QString(":/icons/%1.png").arg(size), QSize(size, size));
    return icon;
}
