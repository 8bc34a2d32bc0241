#pragma once

#include <QString>

namespace varnolet {

inline constexpr const char* MessageBoxTitle = "Varnolet";

// Every modal message of the program goes through here, so tests can stand in a
// recorder and never block on a dialog.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows text in a modal box titled "Varnolet" with only an OK button and no
    // icon; returns once the user has dismissed it.
    virtual void Show(const QString& text) = 0;
};

}  // namespace varnolet
