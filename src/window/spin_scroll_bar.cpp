#include "window/spin_scroll_bar.h"

#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionSlider>

namespace varnolet {

namespace {

// The scroll bar asks its style where its parts are, both to paint them and to
// tell which one a click hit, so placing and painting the two arrows here keeps
// the picture and the behaviour in step.
class SpinArrowsStyle final : public QProxyStyle {
public:
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override {
        if (control != CC_ScrollBar) return QProxyStyle::subControlRect(control, option, part, widget);
        const QRect whole = option->rect;
        const int upperHeight = whole.height() / 2;
        switch (part) {
            case SC_ScrollBarSubLine:
                return {whole.left(), whole.top(), whole.width(), upperHeight};
            case SC_ScrollBarAddLine:
                return {whole.left(), whole.top() + upperHeight, whole.width(), whole.height() - upperHeight};
            default:
                return {};  // no track and no scroll box
        }
    }

    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option, const QPoint& point,
                                     const QWidget* widget) const override {
        if (control != CC_ScrollBar) return QProxyStyle::hitTestComplexControl(control, option, point, widget);
        for (const SubControl part : {SC_ScrollBarSubLine, SC_ScrollBarAddLine}) {
            if (subControlRect(control, option, part, widget).contains(point)) return part;
        }
        return SC_None;
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        if (control != CC_ScrollBar) return QProxyStyle::drawComplexControl(control, option, painter, widget);
        painter->fillRect(option->rect, option->palette.window());
        DrawArrowButton(SC_ScrollBarSubLine, PE_IndicatorArrowUp, option, painter, widget);
        DrawArrowButton(SC_ScrollBarAddLine, PE_IndicatorArrowDown, option, painter, widget);
        if (option->state & State_HasFocus) {
            // A frame in the highlight colour, plain enough to show at this size.
            painter->save();
            painter->setPen(QPen(option->palette.highlight().color(), 1));
            painter->setBrush(Qt::NoBrush);
            const QRectF frame = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
            painter->drawRect(frame);
            painter->restore();
        }
    }

private:
    void DrawArrowButton(SubControl part, PrimitiveElement arrow, const QStyleOptionComplex* option,
                         QPainter* painter, const QWidget* widget) const {
        QStyleOptionButton button;
        button.QStyleOption::operator=(*option);
        button.rect = subControlRect(CC_ScrollBar, option, part, widget);
        button.state &= ~(State_HasFocus | State_Sunken | State_On | State_MouseOver);
        const bool pressed = (option->activeSubControls & part) && (option->state & State_Sunken);
        button.state |= pressed ? State_Sunken : State_Raised;
        proxy()->drawPrimitive(PE_PanelButtonCommand, &button, painter, widget);

        QStyleOption glyph = button;
        const int inset = qMax(1, button.rect.height() / 5);
        glyph.rect = button.rect.adjusted(inset, inset, -inset, -inset);
        if (pressed) glyph.rect.translate(1, 1);
        proxy()->drawPrimitive(arrow, &glyph, painter, widget);
    }
};

}  // namespace

SpinScrollBar::SpinScrollBar(QWidget* parent)
    : QScrollBar(Qt::Vertical, parent), arrows_(std::make_unique<SpinArrowsStyle>()) {
    setStyle(arrows_.get());
}

// The widget must not keep using the style while it goes.
SpinScrollBar::~SpinScrollBar() { setStyle(nullptr); }

}  // namespace varnolet
