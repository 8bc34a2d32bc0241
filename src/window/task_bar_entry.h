#pragma once

class QWidget;

namespace varnolet {

// Asks the window manager to leave window out of the task bar. Qt's tool-window flag
// only marks it a utility window, which some task bars still list. Call before the
// window is first shown; does nothing off X11.
void KeepOutOfTaskBar(QWidget& window);

}  // namespace varnolet
