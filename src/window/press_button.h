#pragma once

#include <cstdint>
#include <optional>

#include "window/caption_button.h"

namespace varnolet {

// The button held down for as long as a note should last. Only real mouse buttons
// drive it: mouseDown() for every button that goes down on it, mouseUp() for every
// one that comes up, whichever button it is and wherever the pointer is. The space
// key still animates the face but reports nothing, and pressed()/released() are
// never relied on, since the base class emits them for the keyboard and for
// dragging out of the button.
//
// A hold can also end without a mouse-up reaching the button: the window is hidden
// or unmapped, a modal box blocks it, or another window takes the mouse and gets
// the release (a Wayland compositor still sends the release to a window it hides, so
// there hiding alone does not end the hold).
// The button then reports mouseUp() once, at that moment, so the note stops and the
// hold is judged; the mouse-ups still to come for that hold report nothing.
//
// Each report carries when the user acted, as the window system stamped the event
// (input_event_tick.h), or nothing when it gave no usable stamp.
class PressButton final : public CaptionButton {
    Q_OBJECT
public:
    using CaptionButton::CaptionButton;

signals:
    void mouseDown(std::optional<std::uint32_t> at);
    void mouseUp(std::optional<std::uint32_t> at);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void LoseHold(std::optional<std::uint32_t> at = std::nullopt);
    void StopWatchingOtherWidgets();

    // The mouse buttons that went down on this button and have not come up.
    Qt::MouseButtons held_;
};

}  // namespace varnolet
