// The main window as Windows itself sees it: run on Qt's windows platform (under
// wine here), where the window's styles, its client area and its font are real.
#include <windows.h>

#include <QApplication>
#include <QFontInfo>
#include <QScreen>
#include <QTest>

#include "fakes.h"
#include "desktop/appearance.h"
#include "window/form1.h"
#include "window/twips.h"

using namespace varnolet;
using namespace varnolet::testing_support;

class Form1NativeWindowTest final : public QObject {
    Q_OBJECT

    RecordingMidiLibrary library_;
    ManualTickSource ticks_;
    RecordingMessageBoxes messages_;

private slots:
    void initTestCase() {
        // Font and icon belong to the application, so they are set once, before the first window
        // is made and takes them up.
        UseDesignFont();
        QApplication::setWindowIcon(ApplicationIcon());
    }

    void toolWindowWithACloseBoxOnlyAndNoTaskBarButton() {
        Form1 form(library_, ticks_, messages_);
        QVERIFY(form.Load());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // On the windows platform winId() is the window's HWND, which is what the Win32 calls need
        // to read the styles actually in force.
        const auto hwnd = reinterpret_cast<HWND>(form.winId());
        const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
        const LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);

        QVERIFY2(exStyle & WS_EX_TOOLWINDOW, "a small title bar and no task-bar button");
        QVERIFY(!(exStyle & WS_EX_APPWINDOW));
        QVERIFY(style & WS_CAPTION);
        QVERIFY2(style & WS_SYSMENU, "the close box");
        QVERIFY(!(style & WS_MINIMIZEBOX));
        QVERIFY(!(style & WS_MAXIMIZEBOX));
        QVERIFY2(!(style & WS_THICKFRAME), "no sizing border");

        // Kept for a look by eye, title bar and all.
        if (const QByteArray dir = qgetenv("VARNOLET_SCREENSHOT_DIR"); !dir.isEmpty()) {
            QTest::qWait(300);
            // Taken from the screen by frame geometry, because grabbing the widget itself would
            // leave out the title bar that Windows draws.
            const QPixmap shot = form.screen()->grabWindow(0, form.frameGeometry().x(), form.frameGeometry().y(),
                                                           form.frameGeometry().width(), form.frameGeometry().height());
            QVERIFY(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/windows-form1.png")));
        }
    }

    void clientAreaIsTheDesignInTwipsAtTheLogicalDpi() {
        Form1 form(library_, ticks_, messages_);
        QVERIFY(form.Load());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        RECT client{};
        QVERIFY(GetClientRect(reinterpret_cast<HWND>(form.winId()), &client));
        // GetClientRect counts device pixels while Qt lays out in logical ones, hence the ratio.
        // At 96 dpi a pixel is 15 twips, so 6990 by 4215 twips is 466 by 281 pixels, and at a
        // ratio of 2 the client area must be 932 by 562.
        const qreal ratio = form.devicePixelRatioF();
        QCOMPARE(client.right - client.left, qRound(TwipsToPixels(6990, form.logicalDpiX()) * ratio));
        QCOMPARE(client.bottom - client.top, qRound(TwipsToPixels(4215, form.logicalDpiY()) * ratio));
    }

    void japaneseUiFontAtNinePointsAndTheIcon() {
        const QFontInfo used(QApplication::font());
        QCOMPARE(used.pointSize(), 9);
        // QFontInfo tells which font was really found. If none of the requested families is
        // installed, Qt substitutes another and its family is not in the list.
        QVERIFY2(QApplication::font().families().contains(used.family()), qPrintable(used.family()));
        // The icon is the program's own at the sizes Windows draws it.
        const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
        // Checked one by one, so that an icon with further sizes still passes.
        for (const int size : {16, 32, 48, 256}) QVERIFY(sizes.contains(QSize(size, size)));
    }
};

QTEST_MAIN(Form1NativeWindowTest)
#include "form1_native_window_test.moc"
