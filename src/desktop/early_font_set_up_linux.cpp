#include <fontconfig/fontconfig.h>

#include "desktop/early_font_set_up.h"

#include <system_error>

namespace varnolet {

// Fontconfig parses its configuration and maps its caches once per process, under its
// own lock; Qt's font database then finds them done.
// Without a thread to be had (too little memory for its stack), Qt reads the
// configuration itself when it first needs it, as it would without this.
EarlyFontSetUp::EarlyFontSetUp() {
    try {
        worker_ = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
    }
}

EarlyFontSetUp::~EarlyFontSetUp() {
    if (worker_.joinable()) worker_.join();
}

}  // namespace varnolet
