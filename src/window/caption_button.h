#pragma once

#include <QPushButton>

namespace varnolet {

// A push button that wraps its caption onto as many lines as its face needs and
// keeps it clear of the edges, as classic desktop buttons do; QPushButton keeps a
// caption on one line and reserves style margins a small button cannot spare.
class CaptionButton : public QPushButton {
    Q_OBJECT
public:
    explicit CaptionButton(const QString& caption, QWidget* parent = nullptr);

    // The part of the face the caption may use: the face less the bevel and the
    // padding a native button keeps.
    QRect CaptionRect() const;
    // Where the caption is drawn: as narrow as it can be without taking another
    // line, so a caption on two lines has two lines of about the same length.
    QRect BalancedCaptionRect() const;
    static constexpr int CaptionFlags = Qt::AlignCenter | Qt::TextWordWrap;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace varnolet
