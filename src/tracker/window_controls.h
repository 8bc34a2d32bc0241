#pragma once

#include <optional>
#include <string>

namespace varnolet {

// Which position of the pitch list is selected right now, if any, and which one
// was selected last.
class PitchSelection {
public:
    virtual ~PitchSelection() = default;
    virtual std::optional<int> SelectedPosition() const = 0;
    // Still the user's pick after a change of naming or a typed text has left the
    // list with no selection; the first position before anything was picked.
    virtual int LastSelectedPosition() const = 0;
};

// The label that shows the press value.
class ValueLabel {
public:
    virtual ~ValueLabel() = default;
    virtual void SetCaption(const std::string& text) = 0;
};

// The area the verdict is printed into, line by line from its top-left corner.
class OutputArea {
public:
    virtual ~OutputArea() = default;
    virtual void Clear() = 0;
    // Prints text (which may hold CR LF line breaks) followed by a line end.
    virtual void Print(const std::string& text) = 0;
};

}  // namespace varnolet
