// Renders the window as the user sees it into DIR, for a look by eye at 1x and 2x
// (QT_SCALE_FACTOR=2), and checks in the pictures what a look would catch: the
// spin shows two arrows and a focus frame, and the press button's caption keeps
// clear of its edges.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <cstdio>

#include "fakes.h"
#include "desktop/appearance.h"
#include "window/form1.h"
#include "window/press_button.h"

using namespace varnolet;
using namespace varnolet::testing_support;

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what);
    if (!ok) ++failures;
}

bool IsInk(QRgb pixel) { return qGray(pixel) < 96; }

// The part of a control's picture that holds ink, in device pixels of the picture.
QRect InkBounds(const QImage& picture) {
    QRect bounds;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (IsInk(picture.pixel(x, y))) bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

int DifferentPixels(const QImage& a, const QImage& b) {
    int different = 0;
    for (int y = 0; y < qMin(a.height(), b.height()); ++y) {
        for (int x = 0; x < qMin(a.width(), b.width()); ++x) different += a.pixel(x, y) != b.pixel(x, y);
    }
    return different;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        qWarning("usage: %s DIR", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("."))) return 2;
    UseDesignFont();
    QApplication::setWindowIcon(ApplicationIcon());

    RecordingMidiLibrary library;
    ManualTickSource ticks;
    RecordingMessageBoxes messages;
    Form1 form(library, ticks, messages);
    KeepDesignFont(form);
    if (!form.Load()) return 1;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;

    const auto save = [&](QWidget& widget, const char* name) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        const QImage picture = widget.grab().toImage();
        if (!picture.save(path)) qWarning("cannot write %s", qPrintable(path));
        return picture;
    };
    const qreal scale = form.devicePixelRatioF();
    std::printf("device pixel ratio %g\n", scale);
    save(form, "form1-start.png");

    auto* command1 = form.findChild<PressButton*>(QStringLiteral("Command1"));
    // Padding a native button keeps: at least 4 px from the face's outer edge on
    // either side and 2 px above and below.
    const QRect caption = InkBounds(save(*command1, "command1.png"));
    const QSize face = command1->size() * scale;
    Check(caption.left() >= 4 * scale && face.width() - 1 - caption.right() >= 4 * scale &&
              caption.top() >= 2 * scale && face.height() - 1 - caption.bottom() >= 2 * scale,
          "the press button's caption keeps clear of its edges");
    std::printf("  caption ink %d,%d %dx%d in a face of %dx%d\n", caption.x(), caption.y(), caption.width(),
                caption.height(), face.width(), face.height());

    QTest::mousePress(command1, Qt::LeftButton);
    save(form, "form1-held.png");
    ticks.now += 500;
    QTest::mouseRelease(command1, Qt::LeftButton);
    save(form, "form1-quarter.png");

    QTest::mouseClick(form.findChild<QRadioButton*>(QStringLiteral("Option1")), Qt::LeftButton, {}, QPoint(6, 12));
    QTest::mousePress(command1, Qt::LeftButton);
    ticks.now += 62;
    QTest::mouseRelease(command1, Qt::LeftButton);
    save(form, "form1-cannot-judge.png");

    auto* spin = form.findChild<QScrollBar*>(QStringLiteral("VScroll1"));
    const QImage unfocused = save(*spin, "vscroll1.png");
    const int half = unfocused.height() / 2;
    Check(!InkBounds(unfocused.copy(0, 0, unfocused.width(), half)).isEmpty() &&
              !InkBounds(unfocused.copy(0, half, unfocused.width(), unfocused.height() - half)).isEmpty(),
          "the spin shows an arrow in each half");
    spin->setFocus(Qt::TabFocusReason);
    const QImage focused = save(*spin, "vscroll1-focus.png");
    save(form, "form1-spin-focus.png");
    // A frame all round would change the whole border; ask for at least half of it.
    Check(DifferentPixels(unfocused, focused) >= unfocused.width() + unfocused.height(),
          "the spin shows that it has the focus");
    QTest::mousePress(spin, Qt::LeftButton, {}, QPoint(spin->width() / 2, spin->height() * 3 / 4));
    save(*spin, "vscroll1-lower-pressed.png");
    QTest::mouseRelease(spin, Qt::LeftButton, {}, QPoint(spin->width() / 2, spin->height() * 3 / 4));

    auto* combo = form.findChild<QComboBox*>(QStringLiteral("Combo1"));
    combo->showPopup();
    QTest::qWait(100);
    save(*combo->view()->window(), "pitch-list.png");
    combo->hidePopup();

    std::printf("%s\n", failures ? "some checks failed" : "all checks passed");
    return failures ? 1 : 0;
}
