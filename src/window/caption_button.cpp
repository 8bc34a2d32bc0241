#include "window/caption_button.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace varnolet {

namespace {
// Room kept free for the bevel on each side of the face.
constexpr int BevelWidth = 2;
}  // namespace

CaptionButton::CaptionButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

QRect CaptionButton::CaptionRect() const {
    return rect().adjusted(BevelWidth, BevelWidth, -BevelWidth, -BevelWidth);
}

void CaptionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    option.text.clear();
    option.icon = QIcon();
    // The style draws the bevel and the focus frame; the caption is ours.
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);

    QRect captionRect = CaptionRect();
    if (isDown() || isChecked()) {
        captionRect.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                              style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    }
    style()->drawItemText(&painter, captionRect, CaptionFlags, palette(), isEnabled(), caption,
                          QPalette::ButtonText);
}

}  // namespace varnolet
