#pragma once

#include <QComboBox>

#include "pitch/pitch_names.h"
#include "tracker/window_controls.h"

namespace varnolet {

// The pitch list: 24 entries in key order, in one naming at a time, with an edit
// field the user may type anything into.
class PitchListBox final : public QComboBox, public PitchSelection {
    Q_OBJECT
public:
    explicit PitchListBox(QWidget* parent = nullptr);

    // English names, first entry selected.
    void FillInitial();
    // Replaces every entry with the names of naming and leaves nothing selected.
    void ShowNaming(PitchNaming naming);

    // The chosen entry's position; empty when nothing is chosen or the edit field
    // holds text other than the chosen entry's, since a typed text names no pitch.
    std::optional<int> SelectedPosition() const override;
    int LastSelectedPosition() const override { return lastSelected_; }

private:
    void Refill(PitchNaming naming);
    void Selected(int index);

    int lastSelected_ = 0;
    // A refill passes through selections of its own that the user never made.
    bool refilling_ = false;
};

}  // namespace varnolet
