#pragma once

#include <QRadioButton>

namespace varnolet {

// One of the radio buttons that choose the pitch naming. Qt turns a group of radio
// buttons into a single tab stop once one of them has had focus; the window's tab
// order gives each of these its own.
class NamingOption final : public QRadioButton {
    Q_OBJECT
public:
    using QRadioButton::QRadioButton;

protected:
    void focusInEvent(QFocusEvent* event) override;
};

}  // namespace varnolet
