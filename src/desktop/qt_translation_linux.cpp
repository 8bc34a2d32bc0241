#include <QLibraryInfo>

#include "desktop/qt_translation.h"

namespace varnolet {

// Debian's Qt translations package installs them where the system's Qt looks.
QString QtTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

}  // namespace varnolet
