#pragma once

#include <QIcon>

namespace varnolet {

// The 9-point Japanese UI font the window's layout was drawn for.
void UseDesignFont();

// The program's own icon: a note beside a stopwatch.
QIcon ApplicationIcon();

}  // namespace varnolet
