#pragma once

#include <QFrame>
#include <QStringList>

#include "tracker/window_controls.h"

namespace varnolet {

// The white, sunken area the verdict is printed into, line by line from its
// top-left corner. It keeps what was printed so a repaint shows it again, and
// offers it to assistive technology as its description.
class OutputAreaWidget final : public QFrame, public OutputArea {
    Q_OBJECT
public:
    explicit OutputAreaWidget(QWidget* parent = nullptr);

    void Clear() override;
    void Print(const std::string& text) override;

    const QStringList& Lines() const { return lines_; }
    // The printed lines as they stand in the area, a line too long for it broken
    // into several.
    QStringList DisplayedLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Changed();
    QRect TextArea() const;

    QStringList lines_;
};

}  // namespace varnolet
