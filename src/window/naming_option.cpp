#include "window/naming_option.h"

namespace varnolet {

void NamingOption::focusInEvent(QFocusEvent* event) {
    QRadioButton::focusInEvent(event);  // takes the tab stop from the other buttons
    for (auto* option : parentWidget()->findChildren<NamingOption*>(Qt::FindDirectChildrenOnly)) {
        option->setFocusPolicy(Qt::StrongFocus);
    }
}

}  // namespace varnolet
