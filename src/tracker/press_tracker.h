#pragma once

#include <cstdint>
#include <optional>

#include "judgement/judge_note_length.h"
#include "midi/midi_out_port.h"
#include "pitch/pitch_names.h"
#include "tracker/window_controls.h"
#include "clock/tick_source.h"

namespace varnolet {

// Runs one press/release cycle of the press button: the press sounds the selected
// pitch and starts the clock; the release stops it, measures the hold and shows the
// verdict at the tempo last applied.
class PressTracker {
public:
    static constexpr Tempo DefaultTempo = 120;
    // How far an event's stamp may lie from the clock's reading and still be taken as
    // on its clock: a little ahead (the window system rounds its own way), and as old
    // as a window thread that was busy for a long while.
    static constexpr std::int32_t EventStampLeadMs = 5;
    static constexpr std::int32_t EventStampAgeMs = 10000;

    PressTracker(TickSource& ticks, MidiIoLibrary& library, const PitchSelection& selection,
                 ValueLabel& valueLabel, OutputArea& outputArea);
    PressTracker(const PressTracker&) = delete;
    PressTracker& operator=(const PressTracker&) = delete;

    MidiOutPort& Port() { return port_; }

    Tempo GetTempo() const { return tempo_; }
    void SetTempo(Tempo tempo) { tempo_ = tempo; }

    std::uint32_t GetPressStartTick() const { return pressStartTick_; }
    PressDuration GetPressDuration() const { return pressDuration_; }

    // Restarts the clock, so the first release measures from here.
    void StartClock();

    // at: when the user pressed or released, on the tick source's clock, where the
    // window system stamps its input events so; else the handler reads the clock. A
    // busy window thread then neither stretches nor shortens the hold it judges.
    void OnPress(std::optional<std::uint32_t> at = std::nullopt);
    void OnRelease(std::optional<std::uint32_t> at = std::nullopt);

private:
    // The moment of an event: its stamp when that is on the tick source's clock, else now.
    std::uint32_t MomentOf(std::optional<std::uint32_t> at);

    TickSource& ticks_;
    MidiOutPort port_;
    const PitchSelection& selection_;
    ValueLabel& valueLabel_;
    OutputArea& outputArea_;

    std::uint32_t pressStartTick_ = 0;
    PressDuration pressDuration_ = 0;
    Tempo tempo_ = DefaultTempo;
    // The key the last press started. The release stops this one, even if the
    // selection changed while the button was held.
    std::optional<KeyNumber> pressedKey_;
    // The key started and not yet stopped. With two mouse buttons held, a second
    // press on another key must not leave the first one sounding.
    std::optional<KeyNumber> soundingKey_;
};

}  // namespace varnolet
