#include <fontconfig/fontconfig.h>

#include "desktop/early_font_set_up.h"

namespace varnolet {

// Fontconfig parses its configuration and maps its caches once per process, under its
// own lock; Qt's font database then finds them done.
EarlyFontSetUp::EarlyFontSetUp() : worker_([] { FcInit(); }) {}

EarlyFontSetUp::~EarlyFontSetUp() { worker_.join(); }

}  // namespace varnolet
