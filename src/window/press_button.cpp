#include "window/press_button.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include "window/input_event_tick.h"

namespace varnolet {

// The base class handlers are bypassed on purpose: they emit pressed(), released()
// and clicked(), and they would let a drag out of the button end the press.

void PressButton::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // While held, a mouse button event that goes to any other widget means the
    // mouse was taken away from this one.
    if (held_ == Qt::NoButton) qApp->installEventFilter(this);
    held_ |= event->button();
    setDown(true);  // the pressed look, without any signal
    emit mouseDown(InputEventTick(*event));
}

void PressButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // The hold of this button was already ended when the mouse was taken away.
    if (!(held_ & event->button())) return;
    held_ &= ~event->button();
    if (held_ == Qt::NoButton) {
        StopWatchingOtherWidgets();
        setDown(false);
    }
    emit mouseUp(InputEventTick(*event));
}

void PressButton::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    // The face pops up while the pointer is outside, as any button's does; the hold
    // goes on until the mouse button comes up.
    if (held_ != Qt::NoButton) setDown(rect().contains(event->position().toPoint()));
}

void PressButton::hideEvent(QHideEvent* event) {
    LoseHold();
    CaptionButton::hideEvent(event);
}

bool PressButton::event(QEvent* event) {
    // A modal box opened during the hold: its window gets the mouse from now on.
    if (event->type() == QEvent::WindowBlocked) LoseHold();
    return CaptionButton::event(event);
}

bool PressButton::eventFilter(QObject* watched, QEvent* event) {
    const bool mouseButton =
        event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease;
    if (mouseButton && watched != this && watched->isWidgetType()) LoseHold(InputEventTick(*static_cast<QInputEvent*>(event)));
    // Unmapped from outside (minimised, or by another program): the window system
    // drops the mouse, and Qt says only that the window is no longer exposed. On
    // Wayland Qt says so too when the compositor's answer to a frame is late, as it is
    // to a program that was held up (stopped, or starved of the processor) with a frame
    // just sent; the compositor still sends the held button's release to the window,
    // whose stamp then ends the hold.
    QWindow* const ownWindow = window()->windowHandle();
    static const bool unexposedMeansUnmapped = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (event->type() == QEvent::Expose && watched == ownWindow && !ownWindow->isExposed() &&
        unexposedMeansUnmapped) {
        LoseHold();
    }
    return false;
}

void PressButton::LoseHold(std::optional<std::uint32_t> at) {
    if (held_ == Qt::NoButton) return;
    held_ = Qt::NoButton;
    StopWatchingOtherWidgets();
    setDown(false);
    emit mouseUp(at);
}

void PressButton::StopWatchingOtherWidgets() { qApp->removeEventFilter(this); }

}  // namespace varnolet
