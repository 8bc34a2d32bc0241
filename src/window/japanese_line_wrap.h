#pragma once

#include <QFontMetrics>
#include <QStringList>

namespace varnolet {

// Breaks a line of Japanese text into lines no wider than width. A line that is too
// long breaks after the last "、" or "。" that still fits, so each part is a whole
// clause a reader can take in; only a clause too wide on its own is broken inside,
// after as many characters as fit, and never so that a line starts with "、" or "。".
QStringList WrapJapanese(const QString& text, const QFontMetrics& metrics, int width);

}  // namespace varnolet
