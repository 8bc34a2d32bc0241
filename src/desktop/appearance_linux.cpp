#include "desktop/appearance.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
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
    // for, and read by Qt's own PNG reader alone: left to find the format itself, the
    // reader would load every image plugin there is (svg, gif, jpeg …) at start-up.
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        QImageReader reader(QStringLiteral(":/varnolet/varnolet-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

}  // namespace varnolet
