#include <QApplication>
#include <QFont>
#include <QWidget>

#include "desktop/appearance.h"

namespace varnolet {

void KeepDesignFont(QWidget& window) {
    const QFont design = QApplication::font();
    // The design's families and size, and every other property set to the plain face:
    // a property left unset would follow the application font, whose weight, width or
    // style a theme chooses (a theme's bold then widens every caption).
    QFont font;
    font.setFamilies(design.families());
    font.setPointSizeF(design.pointSizeF());
    font.setStyleName(QString());
    font.setWeight(QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    font.setStretch(QFont::Unstretched);
    font.setUnderline(false);
    font.setOverline(false);
    font.setStrikeOut(false);
    font.setCapitalization(QFont::MixedCase);
    font.setLetterSpacing(QFont::PercentageSpacing, 100);
    font.setWordSpacing(0);
    font.setKerning(true);
    font.setResolveMask(QFont::AllPropertiesResolved);
    // Set on the window, the font is the one its controls inherit, and a later
    // application font no longer reaches them.
    window.setFont(font);
}

}  // namespace varnolet
