#include "desktop/qt_translation.h"

namespace varnolet {

// A static Qt has no folder of translations beside the program: the exe carries the
// one it needs.
QString QtTranslationsFolder() { return QStringLiteral(":/varnolet/translations"); }

}  // namespace varnolet
