#include "desktop/qt_translation.h"

#include <QTranslator>
#include <memory>

namespace varnolet {

bool InstallQtJapanese(QCoreApplication& application) {
    // Owned by the application: it must translate for as long as there are widgets.
    auto translator = std::make_unique<QTranslator>(&application);
    if (!translator->load(QStringLiteral("qtbase_ja"), QtTranslationsFolder())) return false;
    return QCoreApplication::installTranslator(translator.release());
}

}  // namespace varnolet
