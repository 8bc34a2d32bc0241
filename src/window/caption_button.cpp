#include "window/caption_button.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace varnolet {

namespace {
// Room kept free on each side of the face: the bevel, then, left and right, the
// caption's padding. Above and below there is none to spare: the tempo button is
// exactly one line of text high inside its bevel, and captions are centred anyway.
constexpr int BevelWidth = 2;
constexpr int HorizontalPadding = 4;
}  // namespace

CaptionButton::CaptionButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

QRect CaptionButton::CaptionRect() const {
    return rect().adjusted(BevelWidth + HorizontalPadding, BevelWidth, -BevelWidth - HorizontalPadding, -BevelWidth);
}

QRect CaptionButton::BalancedCaptionRect() const {
    const QRect room = CaptionRect();
    const QFontMetrics metrics = fontMetrics();
    const auto height = [&](int width) {
        return metrics.boundingRect(QRect(0, 0, width, room.height()), CaptionFlags, text()).height();
    };
    const int lines = height(room.width());
    // The narrowest width that keeps the same number of lines.
    int narrow = 1;
    int wide = room.width();
    while (narrow < wide) {
        const int middle = (narrow + wide) / 2;
        if (height(middle) > lines) {
            narrow = middle + 1;
        } else {
            wide = middle;
        }
    }
    const int margin = (room.width() - wide) / 2;
    return room.adjusted(margin, 0, -margin, 0);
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

    QRect captionRect = BalancedCaptionRect();
    if (isDown() || isChecked()) {
        captionRect.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                              style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    }
    style()->drawItemText(&painter, captionRect, CaptionFlags, palette(), isEnabled(), caption,
                          QPalette::ButtonText);
}

}  // namespace varnolet
