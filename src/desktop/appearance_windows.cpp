#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QStringList>

#include "desktop/appearance.h"

namespace varnolet {

void UseDesignFont() {
    QFont font;
    // The first family Windows has is used, the rest fill in missing glyphs.
    // - MS UI Gothic: the Japanese UI font of the layout's era, drawn for 9 points at
    //   96 dpi; the controls' heights and the two-line caption were sized for it.
    // - MS PGothic: the same design with wider kana, where the UI cut is missing.
    // - Meiryo UI: clearer at high DPI, slightly taller; from Windows 7 on.
    // - Yu Gothic UI: on every Windows 10 and 11 even without the Japanese fonts
    //   feature, so the text never falls to a font with no Japanese at all.
    font.setFamilies({QStringLiteral("MS UI Gothic"), QStringLiteral("MS PGothic"),
                      QStringLiteral("Meiryo UI"), QStringLiteral("Yu Gothic UI")});
    font.setPointSize(9);
    QApplication::setFont(font);
}

QIcon ApplicationIcon() {
    // Rendered from the program's SVG when it is built: Windows' Qt reads no SVG.
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 256}) {
        icon.addFile(QStringLiteral(":/varnolet/varnolet-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace varnolet
