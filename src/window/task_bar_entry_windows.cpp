#include "window/task_bar_entry.h"

namespace varnolet {

// Windows lists no tool window in the task bar: Qt::Tool makes it one
// (WS_EX_TOOLWINDOW), so there is nothing more to ask for here.
void KeepOutOfTaskBar(QWidget&) {}

}  // namespace varnolet
