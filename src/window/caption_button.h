#pragma once

#include <QPushButton>

namespace varnolet {

// A push button that wraps its caption onto as many lines as its face needs and
// uses the whole face for it, as classic desktop buttons do; QPushButton keeps a
// caption on one line and reserves style margins a small button cannot spare.
class CaptionButton : public QPushButton {
    Q_OBJECT
public:
    explicit CaptionButton(const QString& caption, QWidget* parent = nullptr);

    // The part of the face the caption is laid out in.
    QRect CaptionRect() const;
    static constexpr int CaptionFlags = Qt::AlignCenter | Qt::TextWordWrap;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace varnolet
