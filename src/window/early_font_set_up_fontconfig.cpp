#include <fontconfig/fontconfig.h>

#include "window/early_font_set_up.h"

namespace varnolet {

// Fontconfig parses its configuration and maps its caches once per process; Qt then
// uses the same configuration instead of loading its own on the window's thread.
EarlyFontSetUp::EarlyFontSetUp() : worker_([] { FcInit(); }) {}

EarlyFontSetUp::~EarlyFontSetUp() { worker_.join(); }

}  // namespace varnolet
