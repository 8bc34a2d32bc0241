#pragma once

#include <QIcon>

class QWidget;

namespace varnolet {

// The 9-point Japanese UI font the window's layout was drawn for, for every window of
// the program (the message boxes too).
void UseDesignFont();

// Keeps the design font on window and its controls, whatever font a platform theme
// later gives the program: qt6ct and its kind set their own application font after
// start-up, and a larger or bolder font would no longer fit the fixed layout. Call
// after UseDesignFont(). A scaled desktop still scales the font with the window.
void KeepDesignFont(QWidget& window);

// The program's own icon: a note beside a stopwatch.
QIcon ApplicationIcon();

}  // namespace varnolet
