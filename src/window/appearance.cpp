#include "window/appearance.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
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

QIcon ApplicationIcon() {
    // Rendered from the program's SVG when it is built, at the sizes window managers ask
    // for: read as PNG, the icon loads no image plugin at start-up.
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        icon.addFile(QStringLiteral(":/varnolet/varnolet-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace varnolet
