#pragma once
// The program's icon, drawn for it in the sizes of the desktop's icon theme; the same files are
// installed for the menu entry.
#include <QIcon>
#include <vector>

// The sizes there are files for, smallest first.
const std::vector<int>& ProgramIconSizes();
QIcon ProgramIcon();
