#pragma once

#include <QCoreApplication>
#include <QString>

namespace varnolet {

// Qt's own texts (the text boxes' context menus, the standard buttons) in Japanese like
// the rest of the window, from the translation Qt's translators made. When it cannot
// be read they stay English and nothing else changes.
bool InstallQtJapanese(QCoreApplication& application);

// Where this platform keeps Qt's own translations.
QString QtTranslationsFolder();

}  // namespace varnolet
