#include <QApplication>
#include <QDir>
#include <QRadioButton>
#include <QTest>

#include "fakes.h"
#include "window/appearance.h"
#include "window/form1.h"
#include "window/press_button.h"

using namespace varnolet;
using namespace varnolet::testing_support;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        qWarning("usage: %s DIR", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    UseDesignFont();
    QApplication::setWindowIcon(ApplicationIcon());

    RecordingMidiLibrary library;
    ManualTickSource ticks;
    RecordingMessageBoxes messages;
    Form1 form(library, ticks, messages);
    if (!form.Load()) return 1;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;

    const auto save = [&](const char* name) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        if (!form.grab().save(path)) qWarning("cannot write %s", qPrintable(path));
    };
    save("form1-start.png");

    auto* command1 = form.findChild<PressButton*>(QStringLiteral("Command1"));
    QTest::mousePress(command1, Qt::LeftButton);
    save("form1-held.png");
    ticks.now += 500;
    QTest::mouseRelease(command1, Qt::LeftButton);
    save("form1-quarter.png");

    QTest::mouseClick(form.findChild<QRadioButton*>(QStringLiteral("Option1")), Qt::LeftButton, {}, QPoint(6, 12));
    QTest::mousePress(command1, Qt::LeftButton);
    ticks.now += 62;
    QTest::mouseRelease(command1, Qt::LeftButton);
    save("form1-cannot-judge.png");
    return 0;
}
