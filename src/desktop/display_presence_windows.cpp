#include "desktop/display_presence.h"

namespace varnolet {

// A Windows program always starts on a desktop.
bool DisplayNamed() { return true; }

// Windows commits memory as it is used; a failed plugin is not told apart there.
bool MemoryRanOut() { return false; }

}  // namespace varnolet
