#pragma once

#include <QIcon>

// The program's images, by their index: 0 page, 1 folder, 2 link mode,
// 3 organise mode, 4 generate, 5 open folder, 6 button mode, 7 bullet mode,
// 8 new, 9 open, 10 save, 11 save as, 12 close, 13 page to process (the main
// window's 14), and 14 add a field, 15 delete a field (the page editor's).
// Drawn as SVG, so they stay sharp at any scale.
QIcon QuillIcon(int index);

// The program's name on the desktop: its desktop entry's and its icon's.
inline constexpr const char* kDesktopId = "example.quillmark.Quillmark";

// The program's own icon, for its windows: the icon theme's, where the
// program is installed (share/icons/hicolor), else the same drawing from the
// program's resources, so that a copy run from its build folder has it too.
QIcon ProgramIcon();
