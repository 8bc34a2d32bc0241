#include "desktop/qt_message_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

namespace varnolet {

void QtMessageBoxes::Show(const QString& text) {
    // Over the window when there is one; at start-up there is none yet.
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(MessageBoxTitle), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    // Some styles put a picture on the OK button too; the box carries no icon at all.
    if (QAbstractButton* ok = box.button(QMessageBox::Ok)) ok->setIcon(QIcon());
    box.exec();
}

}  // namespace varnolet
