#include "desktop/display_presence.h"

namespace varnolet {

// A Windows program always starts on a desktop.
bool DisplayNamed() { return true; }

}  // namespace varnolet
