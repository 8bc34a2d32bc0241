/*
 * Shows a text in a modal box and returns once it is dismissed.
 */
#pragma once

#include "window/message_boxes.h"

namespace varnolet {

class QtMessageBoxes final : public MessageBoxes {
public:
    void Show(const QString& text) override;
};

}  // namespace varnolet
