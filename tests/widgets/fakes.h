#pragma once

#include <QString>
#include <QStringList>

#include "manual_tick_source.h"
#include "recording_midi_library.h"
#include "window/message_boxes.h"

namespace varnolet::testing_support {

// Keeps the texts of the boxes the program would have shown.
class RecordingMessageBoxes final : public MessageBoxes {
public:
    QStringList shown;
    void Show(const QString& text) override { shown << text; }
};

}  // namespace varnolet::testing_support
