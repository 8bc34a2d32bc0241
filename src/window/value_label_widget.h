#pragma once

#include <QLabel>

#include "tracker/window_controls.h"

namespace varnolet {

// The label that shows the press value of the last judgement.
class ValueLabelWidget final : public QLabel, public ValueLabel {
    Q_OBJECT
public:
    explicit ValueLabelWidget(const QString& text, QWidget* parent = nullptr);

    void SetCaption(const std::string& text) override;
};

}  // namespace varnolet
