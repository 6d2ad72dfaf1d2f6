#pragma once

// The program's icon: one drawing (resources/desktop/pellum.svg, compiled in)
// for its windows and for the icon files installed with it.

#include <QIcon>
#include <QImage>
#include <QString>

namespace pellum {

// The name the desktop knows the program by: its desktop entry, its icon,
// its AppStream component.
inline constexpr const char *kDesktopID = "com.ostrel.nuvora";

// The drawing at `side` by `side` pixels on a transparent ground; a null
// image for a side below 1.
QImage appIconImage(int side);

// The icon of every window of the program, drawn at the sizes window
// managers and task bars ask for. Needs the application object.
QIcon appIcon();

} // namespace pellum
