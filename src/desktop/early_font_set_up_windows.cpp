#include "desktop/early_font_set_up.h"

namespace varnolet {

// Windows' fonts come from the system's font service: nothing to read in advance.
EarlyFontSetUp::EarlyFontSetUp() = default;

EarlyFontSetUp::~EarlyFontSetUp() = default;

}  // namespace varnolet
