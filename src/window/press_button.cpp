#include "window/press_button.h"

#include <QMouseEvent>

namespace varnolet {

// The base class handlers are bypassed on purpose: they emit pressed(), released()
// and clicked(), and they would let a drag out of the button end the press.

void PressButton::mousePressEvent(QMouseEvent* event) {
    event->accept();
    setDown(true);  // the pressed look, without any signal
    emit mouseDown();
}

void PressButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->buttons() == Qt::NoButton) setDown(false);
    emit mouseUp();
}

void PressButton::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    // The face pops up while the pointer is outside, as any button's does; the hold
    // goes on until the mouse button comes up.
    if (event->buttons() != Qt::NoButton) setDown(rect().contains(event->position().toPoint()));
}

}  // namespace varnolet
