/*
 * Shows captions given as std::string in a Qt label.
 */
#include "window/value_label_widget.h"

namespace varnolet {

ValueLabelWidget::ValueLabelWidget(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // QLabel's default would centre the text vertically.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// text must be UTF-8.
void ValueLabelWidget::SetCaption(const std::string& text) { setText(QString::fromStdString(text)); }

}  // namespace varnolet
