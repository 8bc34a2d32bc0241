#include "window/appearance.h"

#include <QApplication>
#include <QFont>
#include <QStringList>

namespace varnolet {

void UseDesignFont() {
    QFont font;
    // Proportional first, as the design's UI font is; then any Japanese gothic.
    font.setFamilies({QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
                      QStringLiteral("Noto Sans CJK JP")});
    font.setPointSize(9);
    QApplication::setFont(font);
}

QIcon ApplicationIcon() { return QIcon(QStringLiteral(":/varnolet/varnolet.svg")); }

}  // namespace varnolet
