#include "desktop/termination_signals.h"

#include <QWidget>

namespace varnolet {

// Windows asks a window to close with WM_CLOSE, and at log off with WM_ENDSESSION;
// Qt turns both into the window's own close and the application's quit, so the
// shut-down already runs once. There are no stop signals to catch.
TerminationSignals::TerminationSignals(QWidget& window) : window_(window) {}

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::Arrived() { window_.close(); }

// A write to a closed pipe fails with an error here; no signal ends the program.
void IgnoreBrokenPipes() {}

}  // namespace varnolet
