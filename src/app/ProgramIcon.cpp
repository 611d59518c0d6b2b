#include "ProgramIcon.h"

// Outside any namespace, as the resource's init function is global. The resource lives in a
// static library; naming it keeps the linker from dropping it.
static void initIconResources()
{
    Q_INIT_RESOURCE(Icons);
}

const std::vector<int>& ProgramIconSizes()
{
    static const std::vector<int> sizes{16, 22, 24, 32, 48, 64, 128, 256};
    return sizes;
}

QIcon ProgramIcon()
{
    initIconResources();
    QIcon icon;
    for (const int size : ProgramIconSizes())
        icon.addFile(QStringLiteral(":/icons/meridel2020-%1.png").arg(size), QSize(size, size));
    return icon;
}
