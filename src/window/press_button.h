#pragma once

#include "window/caption_button.h"

namespace varnolet {

// The button held down for as long as a note should last. Only real mouse buttons
// drive it: mouseDown() for every button that goes down on it, mouseUp() for every
// one that comes up, whichever button it is and wherever the pointer is. The space
// key still animates the face but reports nothing, and pressed()/released() are
// never relied on, since the base class emits them for the keyboard and for
// dragging out of the button.
class PressButton final : public CaptionButton {
    Q_OBJECT
public:
    using CaptionButton::CaptionButton;

signals:
    void mouseDown();
    void mouseUp();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

}  // namespace varnolet
