#pragma once

#include <QScrollBar>
#include <memory>

class QStyle;

namespace varnolet {

// The tempo spin: a vertical scroll bar too small for a scroll box, drawn as the two
// arrow buttons of an up-down control that fill it, upper half toward the minimum,
// lower half toward the maximum. Everything else is the scroll bar's own: the
// arrows, their auto-repeat, the keyboard, the wheel and its signals.
class SpinScrollBar final : public QScrollBar {
    Q_OBJECT
public:
    explicit SpinScrollBar(QWidget* parent = nullptr);
    ~SpinScrollBar() override;

private:
    std::unique_ptr<QStyle> arrows_;
};

}  // namespace varnolet
