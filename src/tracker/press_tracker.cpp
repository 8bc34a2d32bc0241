#include "tracker/press_tracker.h"

namespace varnolet {

PressTracker::PressTracker(TickSource& ticks, MidiIoLibrary& library, const PitchSelection& selection,
                           ValueLabel& valueLabel, OutputArea& outputArea)
    : ticks_(ticks), port_(library), selection_(selection), valueLabel_(valueLabel), outputArea_(outputArea) {}

void PressTracker::StartClock() { pressStartTick_ = ticks_.Now(); }

std::uint32_t PressTracker::MomentOf(std::optional<std::uint32_t> at) {
    const std::uint32_t now = ticks_.Now();
    if (!at) return now;
    // A stamp on the tick source's clock is a moment just past. One far from now is on
    // another clock (a display served from another machine stamps with that machine's
    // time), and mixing it with the clock's own readings would misjudge the hold.
    const auto age = static_cast<std::int32_t>(now - *at);
    return age >= -EventStampLeadMs && age <= EventStampAgeMs ? *at : now;
}

void PressTracker::OnPress(std::optional<std::uint32_t> at) {
    pressStartTick_ = MomentOf(at);
    // With nothing selected the press sounds the pitch picked last, so a change of
    // naming or a stray keystroke in the list never silences the button.
    pressedKey_ = KeyForPosition(selection_.SelectedPosition().value_or(selection_.LastSelectedPosition()));
    if (soundingKey_ && soundingKey_ != pressedKey_) port_.SendNote(*soundingKey_, MidiOutPort::ReleaseVelocity);
    soundingKey_ = pressedKey_;
    if (pressedKey_) port_.SendNote(*pressedKey_, MidiOutPort::PressVelocity);
}

void PressTracker::OnRelease(std::optional<std::uint32_t> at) {
    // The hold ends when the button comes up, before the note-off goes out: a device
    // that takes its time over the message (a slow driver, a busy synthesizer) must
    // not lengthen the hold it is judged by.
    const std::uint32_t released = MomentOf(at);
    if (pressedKey_) port_.SendNote(*pressedKey_, MidiOutPort::ReleaseVelocity);
    soundingKey_.reset();
    // Unsigned subtraction is modulo 2^32, so a hold across the counter's wrap
    // measures its true length. The release's moment, taken once, ends this hold and
    // starts the next measure, so a second release measures from the first one's
    // moment, however long the note-off took.
    pressDuration_ = released - pressStartTick_;
    pressStartTick_ = released;

    const Judgement judgement = JudgeNoteLength(tempo_, pressDuration_);
    valueLabel_.SetCaption(ValueLabelText(judgement.pressValue));
    outputArea_.Clear();
    outputArea_.Print(ResultText(tempo_, judgement.verdict));
}

}  // namespace varnolet
