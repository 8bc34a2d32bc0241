/*
 * Drives the whole main window through Qt events and checks what comes out: MIDI bytes, the tempo
 * in force, the texts shown, and how start-up and closing run. A fresh window is built, loaded and
 * activated before each test and destroyed after it, with recorders standing in for the MIDI
 * library, the clock and the message boxes. Time passes only when a test moves the manual tick
 * count, so the length of a hold is exact. Tests of start-up itself build their own window,
 * because the shared one has already been loaded.
 */
#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <functional>
#include <memory>

#include "fakes.h"
#include "gated_midi_library.h"
#include "midi/background_open_library.h"
#include "desktop/appearance.h"
#include "window/form1.h"
#include "window/japanese_line_wrap.h"
#include "window/output_area_widget.h"
#include "window/pitch_list_box.h"
#include "window/press_button.h"
#include "desktop/qt_message_boxes.h"
#include "desktop/qt_translation.h"
#include "desktop/termination_signals.h"
#include "window/twips.h"

using namespace varnolet;
using namespace varnolet::testing_support;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Messages = std::vector<Bytes>;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// A MIDI note-on for the first channel: status 0x90, key, velocity. The release is the same
// message with velocity 0, which MIDI treats as note-off. Key 0x3C is 60, the list's first
// position; 0x48 is 72, twelve positions further on.
const Bytes PressC3{0x90, 0x3C, 0x64};
const Bytes ReleaseC3{0x90, 0x3C, 0x00};
const Bytes PressC4{0x90, 0x48, 0x64};
const Bytes ReleaseC4{0x90, 0x48, 0x00};

// The verdict for a 500 ms hold at tempo 120, where one beat lasts 60000 / 120 = 500 ms. The blank
// before the number is part of the expected text.
const QStringList QuarterAt120{U("クリックされた長さはテンポ"), U(" 120でだいたい４分音符の長さです。")};

// The program's parts with every outside dependency replaced by a recorder.
struct Rig {
    // The form takes references to the three members above it, so it is declared last: it is then
    // built after them and destroyed before them.
    RecordingMidiLibrary library;
    ManualTickSource ticks;
    RecordingMessageBoxes messages;
    Form1 form{library, ticks, messages};

    template <class T>
    T* Child(const char* name) {
        // Looks the widget up by object name and by class. Both must match, or findChild gives
        // null and the assertion stops a debug build here instead of at some later use.
        T* child = form.findChild<T*>(QString::fromLatin1(name));
        Q_ASSERT(child);
        return child;
    }
};

// A combo box has no "text" property, so it is asked directly. The other controls are read through
// the property system, which yields an empty string for a control without that property, such as
// the scroll bar; the layout table expects exactly that.
QString TextOf(QWidget* control) {
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText();
    return control->property("text").toString();
}

// Position and size are converted separately, the horizontal values by the horizontal dpi and the
// vertical ones by the vertical dpi.
QRect PixelsOf(const QRect& twips, int dpiX, int dpiY) {
    return {TwipsToPixels(twips.x(), dpiX), TwipsToPixels(twips.y(), dpiY), TwipsToPixels(twips.width(), dpiX),
            TwipsToPixels(twips.height(), dpiY)};
}

// Runs act on the modal box once it is on screen, from inside the box's own loop.
void WhenABoxShows(QObject* context, std::function<void(QMessageBox&)> act) {
    // Must be called before the code that opens the box, since that call does not return until the
    // box is closed. The timer goes on firing inside the box's own event loop, which is how act
    // gets to run.
    auto* poll = new QTimer(context);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, context, [poll, act = std::move(act)] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        // Stopped before act runs, so that act happens once even if it lets further events
        // through. The timer is deleted later, not at once, because the lambda being executed
        // belongs to its connection.
        poll->stop();
        poll->deleteLater();
        act(*box);
    });
    poll->start();
}

#ifndef Q_OS_WIN
// The three ways a desktop or a terminal asks a program to stop (Windows has none).
void AddStopSignalRows() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}
#endif

// The window over a device that does not open, with the program's own message box.
struct FailingRig {
    RecordingMidiLibrary library;
    ManualTickSource ticks;
    QtMessageBoxes messages;
    Form1 form{library, ticks, messages};

    // Handle 0 is what a failed open returns. Setting it after the form is built is early enough,
    // because the device is opened in Load and not in the form's constructor.
    FailingRig() { library.handleToGive = 0; }
};

}  // namespace

// Each private slot is one test, and a slot with a matching _data function runs once per row. The
// accessors below look the control up afresh on every call, so they stay valid after StartRig has
// replaced the window.
class Form1Test : public QObject {
    Q_OBJECT

    std::unique_ptr<Rig> rig_;

    PressButton* Command1() { return rig_->Child<PressButton>("Command1"); }
    OutputAreaWidget* Picture1() { return rig_->Child<OutputAreaWidget>("Picture1"); }
    PitchListBox* Combo1() { return rig_->Child<PitchListBox>("Combo1"); }
    QRadioButton* Option1() { return rig_->Child<QRadioButton>("Option1"); }
    QRadioButton* Option2() { return rig_->Child<QRadioButton>("Option2"); }
    QLineEdit* Text1() { return rig_->Child<QLineEdit>("Text1"); }
    QPushButton* Command2() { return rig_->Child<QPushButton>("Command2"); }
    QScrollBar* VScroll1() { return rig_->Child<QScrollBar>("VScroll1"); }
    QLabel* Label2() { return rig_->Child<QLabel>("Label2"); }
    Tempo CurrentTempo() const { return rig_->form.Tracker().GetTempo(); }

    // No real time passes here: the clock moves by exactly the given milliseconds between press
    // and release. The value label then shows the tempo over the seconds held, so 500 ms at tempo
    // 120 gives 120 / 0.5 = 240.
    void Hold(Qt::MouseButton button, std::uint32_t milliseconds) {
        QTest::mousePress(Command1(), button);
        rig_->ticks.now += milliseconds;
        QTest::mouseRelease(Command1(), button);
    }

    // A radio button reacts to clicks on its indicator and caption only.
    static void ClickRadio(QRadioButton* radio) {
        // Six pixels in from the left edge at half height lands on the indicator, whatever the
        // caption's length.
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
    }

    // Asks the style where the arrow lies instead of assuming a position, so the click follows
    // whatever style the spin is drawn with. The option is filled by hand because the scroll bar's
    // own function for it is protected.
    void ClickSpinArrow(QStyle::SubControl arrow) {
        QScrollBar* spin = VScroll1();
        QStyleOptionSlider option;
        option.initFrom(spin);
        option.orientation = spin->orientation();
        option.minimum = spin->minimum();
        option.maximum = spin->maximum();
        option.sliderPosition = spin->sliderPosition();
        option.sliderValue = spin->value();
        option.singleStep = spin->singleStep();
        option.pageStep = spin->pageStep();
        option.subControls = QStyle::SC_All;
        const QRect area = spin->style()->subControlRect(QStyle::CC_ScrollBar, &option, arrow, spin);
        // An empty rectangle would put the click at a meaningless point, and the test would then
        // fail for a reason hard to see.
        QVERIFY2(!area.isEmpty(), "the spin shows no such arrow");
        QTest::mouseClick(spin, Qt::LeftButton, {}, area.center());
    }

    void ClickApply() { QTest::mouseClick(Command2(), Qt::LeftButton); }

    void StartRig() {
        // The new window is built before the old one is destroyed, so for a moment both exist when
        // a test calls this a second time.
        rig_ = std::make_unique<Rig>();
        KeepDesignFont(rig_->form);
        QVERIFY(rig_->form.Load());
        rig_->form.show();
        // Waits for activation and not just exposure, because the tests on focus and Tab order
        // need the window to have the keyboard focus.
        QVERIFY(QTest::qWaitForWindowActive(&rig_->form));
    }

    // Captions must be readable in full at the design's sizes.
    void VerifyCaptionsFit() {
        // Measures the caption in the button's own caption rectangle with the button's own flags,
        // so wrapping is taken into account. The measured rectangle must lie wholly inside the
        // available one.
        for (const char* name : {"Command1", "Command2"}) {
            auto* button = rig_->Child<CaptionButton>(name);
            const QRect room = button->CaptionRect();
            const QRect used = button->fontMetrics().boundingRect(room, CaptionButton::CaptionFlags, button->text());
            QVERIFY2(room.contains(used), name);
        }
        const QFontMetrics metrics = Command1()->fontMetrics();
        const QRect command1Caption =
            metrics.boundingRect(Command1()->CaptionRect(), CaptionButton::CaptionFlags, Command1()->text());
        // Fitting alone would not show that the caption wraps, so its height must also come to at
        // least two lines of the font.
        QVERIFY2(command1Caption.height() >= 2 * metrics.height(), "the press button's caption takes two lines");

        for (const char* name : {"Option1", "Option2", "Label1"}) {
            auto* control = rig_->Child<QWidget>(name);
            // These controls do not expose a caption rectangle. Their size hint includes the room
            // for the text, so a hint no larger than the fixed size means nothing is cut off.
            QVERIFY2(control->sizeHint().width() <= control->width(), name);
            QVERIFY2(control->sizeHint().height() <= control->height(), name);
        }
    }

private slots:
    // As the program starts: Qt's own texts in Japanese, the window's font, the icon
    // every window of the program carries.
    void initTestCase() {
        // The translation has to be in place before Qt builds its own menus and boxes;
        // textBoxMenusAreJapanese relies on it.
        QVERIFY(InstallQtJapanese(*QCoreApplication::instance()));
        UseDesignFont();
        QApplication::setWindowIcon(ApplicationIcon());
    }

    // Every test starts from the window as the program shows it.
    void init() { StartRig(); }

    // Runs after a failed test too, so a window left hidden, or with a button still held, does not
    // reach the next test.
    void cleanup() { rig_.reset(); }

    void layout_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("twips");
        // Written out next to the twips as a check on the table itself: at 96 dpi a pixel is 15
        // twips, so 480 twips is 32 pixels and 1935 is 129.
        QTest::addColumn<QRect>("pixels");  // at 96 dpi
        QTest::addColumn<int>("tabStop");   // Tab presses from Command1; -1: takes no focus
        QTest::addColumn<QString>("text");

        QTest::newRow("Command1") << "Command1" << QRect(480, 240, 1935, 495) << QRect(32, 16, 129, 33) << 0
                                  << U("押し続けながら音の長さを知る");
        QTest::newRow("Picture1") << "Picture1" << QRect(480, 1680, 4815, 2175) << QRect(32, 112, 321, 145) << -1
                                  << QString();
        QTest::newRow("Combo1") << "Combo1" << QRect(2640, 360, 2055, 300) << QRect(176, 24, 137, 20) << 1
                                << U("C3");
        QTest::newRow("Option1") << "Option1" << QRect(5400, 360, 1455, 375) << QRect(360, 24, 97, 25) << 2
                                 << U("イタリア語");
        QTest::newRow("Option2") << "Option2" << QRect(5400, 840, 1575, 615) << QRect(360, 56, 105, 41) << 3
                                 << U("英語");
        QTest::newRow("Label1") << "Label1" << QRect(5400, 120, 1455, 255) << QRect(360, 8, 97, 17) << -1
                                << U("音名を変える");
        QTest::newRow("Text1") << "Text1" << QRect(2640, 960, 2055, 270) << QRect(176, 64, 137, 18) << 4
                               << U("120");
        QTest::newRow("Command2") << "Command2" << QRect(480, 960, 1935, 255) << QRect(32, 64, 129, 17) << 5
                                  << U("テンポを変える");
        QTest::newRow("VScroll1") << "VScroll1" << QRect(4440, 960, 255, 255) << QRect(296, 64, 17, 17) << 6
                                  << QString();
        // Until the first hold this label shows its own name as its text.
        QTest::newRow("Label2") << "Label2" << QRect(5520, 2040, 1095, 1095) << QRect(368, 136, 73, 73) << -1
                                << U("Label2");
    }

    void layout() {
        QFETCH(QString, control);
        QFETCH(QRect, twips);
        QFETCH(QRect, pixels);
        QFETCH(int, tabStop);
        QFETCH(QString, text);

        QWidget* widget = rig_->form.findChild<QWidget*>(control);
        QVERIFY(widget);
        // First the table is checked against itself at 96 dpi, then the widget against the dpi the
        // test really runs at, which may differ.
        QCOMPARE(PixelsOf(twips, 96, 96), pixels);
        QCOMPARE(widget->geometry(), PixelsOf(twips, rig_->form.logicalDpiX(), rig_->form.logicalDpiY()));
        QCOMPARE(TextOf(widget), text);

        // A control with no place in the Tab order only has to refuse Tab focus; counting key
        // presses would mean nothing for it.
        if (tabStop < 0) {
            QVERIFY(!(widget->focusPolicy() & Qt::TabFocus));
            return;
        }
        QCOMPARE(QApplication::focusWidget(), Command1());
        // Every key goes to whichever control has the focus at that moment, so each Tab carries on
        // from where the one before it ended.
        for (int i = 0; i < tabStop; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), widget);
    }

    void tabOrderWrapsAround() {
        // The table in layout_data has seven stops, 0 to 6, so the seventh Tab comes back to the
        // first control.
        for (int i = 0; i < 7; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Command1());
    }

    void spinLiesOverTheTextBox() {
        // In twips both right edges are at 4695: 4440 + 255 for the spin and 2640 + 2055 for the
        // text box.
        QCOMPARE(VScroll1()->geometry().right(), Text1()->geometry().right());
        QCOMPARE(VScroll1()->geometry().top(), Text1()->geometry().top());
        const QObjectList& stack = rig_->form.children();
        // Among siblings a later child is drawn over an earlier one and gets the mouse first. Were
        // the order reversed, the text box would cover the spin and take its clicks; childAt below
        // confirms the result.
        QVERIFY(stack.indexOf(VScroll1()) > stack.indexOf(Text1()));
        const QPoint onSpin = VScroll1()->geometry().center();
        QCOMPARE(rig_->form.childAt(onSpin), VScroll1());
    }

    void stateAfterStartUp() {
        Form1& form = rig_->form;
        QCOMPARE(form.windowTitle(), U("Quorvane"));
        QVERIFY(form.windowFlags().testFlag(Qt::Tool));
        QVERIFY(form.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        const QSize client(TwipsToPixels(6990, form.logicalDpiX()), TwipsToPixels(4215, form.logicalDpiY()));
        QCOMPARE(form.size(), client);
        // Equal minimum and maximum sizes are what keep the window from being resized.
        QCOMPARE(form.minimumSize(), client);
        QCOMPARE(form.maximumSize(), client);
        QVERIFY(!form.windowIcon().pixmap(32).isNull());

        QCOMPARE(Combo1()->count(), PitchCount);
        QCOMPARE(Combo1()->currentIndex(), 0);
        QCOMPARE(Combo1()->currentText(), U("C3"));
        QCOMPARE(Combo1()->itemText(PitchCount - 1), U("B4"));
        QCOMPARE(Text1()->text(), U("120"));
        QCOMPARE(VScroll1()->value(), 120);
        QCOMPARE(VScroll1()->minimum(), 30);
        QCOMPARE(VScroll1()->maximum(), 360);
        QCOMPARE(CurrentTempo(), Tempo{120});
        QCOMPARE(Label2()->text(), U("Label2"));
        QVERIFY(Picture1()->Lines().isEmpty());
        // Neither naming is marked at the start, although the list already shows the English
        // names.
        QVERIFY(!Option1()->isChecked());
        QVERIFY(!Option2()->isChecked());
        QCOMPARE(QApplication::focusWidget(), Command1());
        QVERIFY(rig_->library.messages.empty());
        // Comparing the whole list also shows that start-up opens the device once and not twice.
        QCOMPARE(rig_->library.openedNames, std::vector<std::string>{"Microsoft GS Wavetable Synth"});
    }

    // Where no X11 window manager or Windows keeps to the window's flags (on Wayland Qt's
    // own title bar offers minimise and maximise), the window turns both down: some
    // compositors cannot bring a minimised window back, and the fixed size fills no
    // maximised frame. It is on screen again, as it was, and judges the next hold.
    void minimiseAndMaximiseAreTurnedDown_data() {
        QTest::addColumn<Qt::WindowState>("state");
        QTest::newRow("minimised") << Qt::WindowMinimized;
        QTest::newRow("maximised") << Qt::WindowMaximized;
        QTest::newRow("full screen") << Qt::WindowFullScreen;
    }

    void minimiseAndMaximiseAreTurnedDown() {
        QFETCH(Qt::WindowState, state);
        Form1& form = rig_->form;
        const QSize size = form.size();
        form.setWindowState(state);
        // The window may undo the change only after further events have come in, so the state is
        // polled and not read once.
        QTRY_COMPARE(form.windowState(), Qt::WindowStates(Qt::WindowNoState));
        QVERIFY(form.isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.size(), size);
        // A hold at the end shows that the window not only looks restored but still takes input
        // and judges it.
        Hold(Qt::LeftButton, 500);
        QCOMPARE(Label2()->text(), U(" 240"));
    }

    void accessibleNames() {
        QCOMPARE(Command1()->accessibleName(), U("押し続けながら音の長さを知る"));
        QCOMPARE(Picture1()->accessibleName(), U("判定結果"));
        QCOMPARE(Combo1()->accessibleName(), U("音名"));
        QCOMPARE(Option1()->accessibleName(), U("イタリア語"));
        QCOMPARE(Option2()->accessibleName(), U("英語"));
        QCOMPARE(Text1()->accessibleName(), U("テンポ"));
        QCOMPARE(Command2()->accessibleName(), U("テンポを変える"));
        QCOMPARE(VScroll1()->accessibleName(), U("テンポを増減"));
        QCOMPARE(Label2()->accessibleDescription(), U("押した長さの値"));
        // Label2 is named by the value it shows.
        QVERIFY(Label2()->accessibleName().isEmpty());
        // The drawn lines are offered to assistive technology as the description: empty before the
        // first judgement, then the two lines joined by a line break.
        QCOMPARE(Picture1()->accessibleDescription(), QString());
        Hold(Qt::LeftButton, 500);
        QCOMPARE(Picture1()->accessibleDescription(), QuarterAt120.join(QLatin1Char('\n')));
    }

    void captionsFit() { VerifyCaptionsFit(); }

    // A platform theme (qt6ct and its kind) gives the program an application font of its
    // own, as Qt starts and again later: larger, bolder or wider, it would clip captions
    // in the fixed layout. The controls keep the design font, and their captions fit.
    void themeFontDoesNotReachTheControls_data() {
        QTest::addColumn<bool>("beforeStartUp");
        QTest::newRow("set after start-up") << false;
        QTest::newRow("the theme's, under the design font") << true;
    }

    void themeFontDoesNotReachTheControls() {
        QFETCH(bool, beforeStartUp);
        const QFont design = QApplication::font();
        // The application font is shared by the whole process, and a failed check leaves the
        // function early. The guard puts the design font back either way, so the later tests are
        // not measured in the theme's font.
        const auto restore = qScopeGuard([design] { QApplication::setFont(design); });
        // Every attribute checked below differs from the design font here, so one that leaks
        // through to a control is noticed.
        QFont theme(QStringLiteral("DejaVu Sans"), 14, QFont::Bold);
        theme.setItalic(true);
        theme.setStretch(QFont::Expanded);
        theme.setLetterSpacing(QFont::PercentageSpacing, 120);
        QApplication::setFont(theme);
        // In the first row the font changes under a window that already exists. In the second it
        // is there beforehand, the design font is set over it, and a new window is built on top of
        // both.
        if (beforeStartUp) {
            UseDesignFont();
            StartRig();
        }
        // Lets events queued by the font change reach the controls before their fonts are read.
        QCoreApplication::processEvents();

        for (const char* name : {"Command1", "Picture1", "Combo1", "Option1", "Option2", "Label1", "Text1",
                                 "Command2", "Label2"}) {
            const QFont font = rig_->Child<QWidget>(name)->font();
            QVERIFY2(font.families() == design.families(), name);
            QVERIFY2(font.pointSizeF() == design.pointSizeF(), name);
            QVERIFY2(font.weight() == QFont::Normal && !font.italic(), name);
            // Here 100 is a percentage and means normal spacing; the theme font above asks for
            // 120.
            QVERIFY2(font.stretch() == QFont::Unstretched && font.letterSpacing() == 100, name);
        }
        VerifyCaptionsFit();
    }

    void pressAndRelease_data() {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::newRow("left") << Qt::LeftButton;
        QTest::newRow("right") << Qt::RightButton;
        QTest::newRow("middle") << Qt::MiddleButton;
    }

    void pressAndRelease() {
        QFETCH(Qt::MouseButton, button);
        // Modifiers and positions differ between press and release on purpose, as neither may
        // influence the hold.
        QTest::mousePress(Command1(), button, Qt::ShiftModifier, QPoint(3, 3));
        // Checked before the release: the note has to start with the press and not when the hold
        // is judged.
        QCOMPARE(rig_->library.messages, Messages{PressC3});
        QVERIFY(Command1()->isDown());
        rig_->ticks.now += 500;
        QTest::mouseRelease(Command1(), button, Qt::ControlModifier, QPoint(100, 20));
        QCOMPARE(rig_->library.messages, (Messages{PressC3, ReleaseC3}));
        QVERIFY(!Command1()->isDown());
        QCOMPARE(Label2()->text(), U(" 240"));
        QCOMPARE(Picture1()->Lines(), QuarterAt120);
    }

    void keyboardDoesNotPress() {
        // A push button is normally worked by Space as well. A key click has no hold to measure,
        // so here it must neither sound a note nor produce a verdict.
        for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(Command1(), key);
        }
        QVERIFY(rig_->library.messages.empty());
        QCOMPARE(Label2()->text(), U("Label2"));
        QVERIFY(Picture1()->Lines().isEmpty());
    }

    // The base button class ends a press when the pointer leaves it; the hold here
    // lasts until the mouse button comes up.
    void draggingOutAndBackIsOneHold() {
        QTest::mousePress(Command1(), Qt::LeftButton);
        rig_->ticks.now += 250;
        // Out, back in and out again, with the release outside. Ending the press at the edge would
        // give a 250 ms hold and the value 480; one unbroken hold of 500 ms gives 240.
        QTest::mouseMove(Command1(), QPoint(-40, 200));
        QTest::mouseMove(Command1(), QPoint(10, 10));
        QTest::mouseMove(Command1(), QPoint(300, -30));
        rig_->ticks.now += 250;
        QTest::mouseRelease(Command1(), Qt::LeftButton, {}, QPoint(300, -30));
        QCOMPARE(rig_->library.messages, (Messages{PressC3, ReleaseC3}));
        QCOMPARE(Label2()->text(), U(" 240"));
    }

    // Two buttons held and let go one after the other: each release is judged, the
    // second measured from the first.
    void overlappingButtons() {
        QTest::mousePress(Command1(), Qt::LeftButton);
        QTest::mousePress(Command1(), Qt::RightButton);
        rig_->ticks.now += 500;
        QTest::mouseRelease(Command1(), Qt::LeftButton);
        QCOMPARE(Label2()->text(), U(" 240"));
        // One button is still held, so the control stays down until the last one comes up.
        QVERIFY(Command1()->isDown());
        rig_->ticks.now += 1000;
        QTest::mouseRelease(Command1(), Qt::RightButton);
        // 1000 ms have passed since the first release, which gives 120 / 1 = 120. Measured from
        // the press it would be 1500 ms and the value 80.
        QCOMPARE(Label2()->text(), U(" 120"));
        QCOMPARE(rig_->library.messages, (Messages{PressC3, PressC3, ReleaseC3, ReleaseC3}));
        QVERIFY(!Command1()->isDown());
    }

    // The hold ends without its mouse-up reaching the button: the release runs once,
    // at that moment, and the mouse-up that follows adds nothing.
    void lostReleaseEndsTheHoldOnce_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("window hidden") << "hide";
        QTest::newRow("modal box opened") << "modal";
        QTest::newRow("popup takes the mouse") << "popup";
    }

    void lostReleaseEndsTheHoldOnce() {
        QFETCH(QString, how);
        QTest::mousePress(Command1(), Qt::LeftButton);
        rig_->ticks.now += 250;
        // Made for every row but shown only in the modal one. Opening a modal box blocks the
        // window under it, so the mouse-up can no longer arrive there.
        QDialog box(&rig_->form);
        if (how == "hide") {
            rig_->form.hide();
        } else if (how == "modal") {
            box.setModal(true);
            box.show();
        } else {
            Combo1()->showPopup();
            QTRY_VERIFY(QApplication::activePopupWidget());
        }
        if (how == "popup") {
            // The release goes to the popup, which has the mouse now.
            QCOMPARE(rig_->library.messages, Messages{PressC3});
            rig_->ticks.now += 250;
            // The point lies outside the popup's own area, so the release does not pick an entry
            // from the list.
            QTest::mouseRelease(QApplication::activePopupWidget(), Qt::LeftButton, {}, QPoint(-5, -5));
        }
        QCOMPARE(rig_->library.messages, (Messages{PressC3, ReleaseC3}));
        QVERIFY(!Command1()->isDown());
        // Hiding the window or opening the box ends the hold after 250 ms, so the value is 120 /
        // 0.25 = 480. With the popup the hold runs on to its release at 500 ms, which gives 240.
        const QString value = how == "popup" ? U(" 240") : U(" 480");
        QCOMPARE(Label2()->text(), value);

        box.hide();
        if (QApplication::activePopupWidget()) QApplication::activePopupWidget()->close();
        rig_->form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig_->form));
        // The clock moves on first, so that a second judgement caused by the late mouse-up would
        // change the label and be noticed.
        rig_->ticks.now += 1000;
        QTest::mouseRelease(Command1(), Qt::LeftButton);
        QCOMPARE(rig_->library.messages, (Messages{PressC3, ReleaseC3}));
        QCOMPARE(Label2()->text(), value);
        // The button works as before.
        Hold(Qt::LeftButton, 500);
        QCOMPARE(rig_->library.messages, (Messages{PressC3, ReleaseC3, PressC3, ReleaseC3}));
        QCOMPARE(Label2()->text(), U(" 240"));
    }

    void judgementsReplaceEachOther() {
        Hold(Qt::LeftButton, 500);
        QCOMPARE(Picture1()->Lines(), QuarterAt120);
        Hold(Qt::LeftButton, 62);
        // 120 / 0.062 is about 1935.5, and the label shows the whole number 1935. At tempo 120
        // this hold is roughly an eighth of a beat and gets no note name.
        QCOMPARE(Label2()->text(), U(" 1935"));
        QCOMPARE(Picture1()->Lines(),
                 QStringList{U("判定不能です。テンポの変更もしくは、ボタンを押す長さを変えてください")});
        // 1000 ms is two beats of 500 ms, so a half note.
        Hold(Qt::LeftButton, 1000);
        QCOMPARE(Picture1()->Lines(),
                 (QStringList{U("クリックされた長さはテンポ"), U(" 120でだいたい２分音符の長さです。")}));
        // Three holds with a press and a release each; the hold that could not be judged sounds
        // its note like the others.
        QCOMPARE(rig_->library.messages.size(), std::size_t{6});
    }

    // The cannot-judge line is too long for the area: it breaks after the comma, so
    // both parts are whole clauses; the verdict's two lines fit as they are.
    void longLinesBreakAfterAClause() {
        Hold(Qt::LeftButton, 62);
        // Lines() returns the text as it was written, DisplayedLines() the text after breaking it
        // to the area's width. The stored text is not changed by the wrapping.
        QCOMPARE(Picture1()->DisplayedLines(),
                 (QStringList{U("判定不能です。テンポの変更もしくは、"), U("ボタンを押す長さを変えてください")}));
        Hold(Qt::LeftButton, 500);
        QCOMPARE(Picture1()->DisplayedLines(), QuarterAt120);
    }

    void wrapJapanese_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("widest");  // the text whose width the area has
        QTest::addColumn<QStringList>("lines");
        const QString text = U("あいう、えお。かきくけこ");
        QTest::newRow("fits") << text << text << QStringList{text};
        QTest::newRow("after the full stop") << text << U("あいう、えお。か")
                                             << QStringList{U("あいう、えお。"), U("かきくけこ")};
        // Counted in characters, the first two clauses take 7 and only 6 fit, so the break falls
        // back to the comma. The rest takes 8, which is again too many, so the next break comes
        // after the full stop.
        QTest::newRow("after the comma, then the stop")
            << text << U("あいう、えお") << QStringList{U("あいう、"), U("えお。"), U("かきくけこ")};
        // With room for three, the first clause needs four and has to be split. Breaking after the
        // third character would put the comma at the start of a line, so that character moves down
        // with it.
        QTest::newRow("a clause wider than the area, no line starting with a comma")
            << text << U("あいう") << QStringList{U("あい"), U("う、"), U("えお。"), U("かきく"), U("けこ")};
    }

    void wrapJapanese() {
        QFETCH(QString, text);
        QFETCH(QString, widest);
        QFETCH(QStringList, lines);
        const QFontMetrics metrics = Picture1()->fontMetrics();
        // The width comes from measuring a sample in the same font, so the rows hold for whatever
        // font and dpi the test runs with.
        QCOMPARE(WrapJapanese(text, metrics, metrics.horizontalAdvance(widest)), lines);
    }

    // The drop-down's rows leave room above and below the names.
    void pitchRowsAreNotCramped() {
        const int fontHeight = Combo1()->fontMetrics().height();
        QVERIFY2(Combo1()->view()->sizeHintForRow(0) >= fontHeight + 6,
                 qPrintable(QString::number(Combo1()->view()->sizeHintForRow(0))));
    }

    // What the list shows under each naming, position by position, and the key each
    // position sounds.
    void bothNamingsListTheTwentyFourPitchesInKeyOrder() {
        const QStringList english{
            U("C3"), U("C3#"), U("D3"), U("D3#"), U("E3"), U("F3"), U("F3#"), U("G3"), U("G3#"), U("A3"), U("A3#"), U("B3"),
            U("C4"), U("C4#"), U("D4"), U("D4#"), U("E4"), U("F4"), U("F4#"), U("G4"), U("G4#"), U("A4"), U("A4#"), U("B4")};
        const QStringList solfege{
            U("ド3"), U("ド3#"), U("レ3"), U("レ3#"), U("ミ3"), U("ファ3"), U("ファ3#"), U("ソ3"), U("ソ3#"), U("ラ3"), U("ラ3#"), U("シ3"),
            U("ド4"), U("ド4#"), U("レ4"), U("レ4#"), U("ミ4"), U("ファ4"), U("ファ4#"), U("ソ4"), U("ソ4#"), U("ラ4"), U("ラ4#"), U("シ4")};
        // Starts with the solfège names, so that the English list is also one refilled by a click
        // and not the one left from start-up.
        for (const auto& [radio, names] : {std::pair{Option1(), solfege}, std::pair{Option2(), english}}) {
            ClickRadio(radio);
            QStringList listed;
            for (int position = 0; position < Combo1()->count(); ++position) listed << Combo1()->itemText(position);
            QCOMPARE(listed, names);
            for (int position = 0; position < names.size(); ++position) {
                Combo1()->setCurrentIndex(position);
                // Emptied before every hold, so each comparison sees the two messages of its own
                // position.
                rig_->library.messages.clear();
                Hold(Qt::LeftButton, 500);
                // Keys rise by one per position under either naming: position 0 is key 60,
                // position 12 is key 72 and position 23 is key 83.
                const auto key = static_cast<std::uint8_t>(60 + position);
                QCOMPARE(rig_->library.messages, (Messages{{0x90, key, 0x64}, {0x90, key, 0x00}}));
            }
        }
    }

    void namingRefillsTheList() {
        ClickRadio(Option1());
        QVERIFY(Option1()->isChecked());
        QVERIFY(!Option2()->isChecked());
        QCOMPARE(Combo1()->count(), PitchCount);
        // Refilling leaves no entry selected, so the edit field is empty as well.
        QCOMPARE(Combo1()->currentIndex(), -1);
        QCOMPARE(Combo1()->currentText(), QString());
        QCOMPARE(Combo1()->itemText(0), U("ド3"));
        QCOMPARE(Combo1()->itemText(5), U("ファ3"));
        QCOMPARE(Combo1()->itemText(23), U("シ4"));

        // A click on the naming already chosen must not append the names again; the count would
        // then be 48.
        ClickRadio(Option1());
        QCOMPARE(Combo1()->count(), PitchCount);

        Combo1()->setCurrentIndex(12);
        QCOMPARE(Combo1()->currentText(), U("ド4"));
        Hold(Qt::LeftButton, 500);
        QCOMPARE(rig_->library.messages, (Messages{PressC4, ReleaseC4}));

        ClickRadio(Option2());
        QVERIFY(Option2()->isChecked());
        QVERIFY(!Option1()->isChecked());
        QCOMPARE(Combo1()->count(), PitchCount);
        QCOMPARE(Combo1()->currentIndex(), -1);
        QCOMPARE(Combo1()->currentText(), QString());
        QCOMPARE(Combo1()->itemText(12), U("C4"));
        Combo1()->setCurrentIndex(12);
        Hold(Qt::LeftButton, 500);
        QCOMPARE(rig_->library.messages, (Messages{PressC4, ReleaseC4, PressC4, ReleaseC4}));
    }

    // A change of naming leaves nothing selected; the press keeps the pitch the user
    // picked, and the list stays empty.
    void noSelectionSoundsTheLastPickedKey() {
        ClickRadio(Option1());
        // Nothing has been picked by hand yet, so the press falls back on the first position,
        // which was selected at start-up.
        Hold(Qt::LeftButton, 500);
        QCOMPARE(rig_->library.messages, (Messages{PressC3, ReleaseC3}));
        QCOMPARE(Label2()->text(), U(" 240"));
        QCOMPARE(Picture1()->Lines(), QuarterAt120);

        // Picks position 12 and then refills the list with the other naming. The selection is
        // gone, yet the next press must still sound key 72.
        Combo1()->setCurrentIndex(12);
        ClickRadio(Option2());
        QTest::mousePress(Command1(), Qt::LeftButton);
        QCOMPARE(rig_->library.messages.back(), PressC4);
        // Looked at while the button is down, because the press must not select an entry in order
        // to find its pitch.
        QCOMPARE(Combo1()->currentIndex(), -1);
        QCOMPARE(Combo1()->currentText(), QString());
        QTest::mouseRelease(Command1(), Qt::LeftButton);
        QCOMPARE(rig_->library.messages, (Messages{PressC3, ReleaseC3, PressC4, ReleaseC4}));
        QCOMPARE(Combo1()->currentIndex(), -1);
    }

    void typedTextSelectsNothing() {
        Combo1()->setCurrentIndex(12);
        QLineEdit* edit = Combo1()->lineEdit();
        QVERIFY(edit);
        QTest::keyClicks(edit, "x");
        QTest::keyClick(edit, Qt::Key_Return);
        // Return in an editable combo box inserts the typed text as a new entry by default. The
        // list must stay at its 24 pitches, since a position stands for a key.
        QCOMPARE(Combo1()->count(), PitchCount);
        QCOMPARE(edit->text(), U("C4x"));
        // The text no longer equals the name of an entry, so nothing counts as selected; the hold
        // below still sounds the pitch picked last.
        QCOMPARE(Combo1()->SelectedPosition(), std::nullopt);
        Hold(Qt::LeftButton, 500);
        QCOMPARE(rig_->library.messages, (Messages{PressC4, ReleaseC4}));
        QCOMPARE(Label2()->text(), U(" 240"));
        QCOMPARE(edit->text(), U("C4x"));

        // Back to the entry's own name, the entry counts again.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(Combo1()->SelectedPosition(), std::optional<int>(12));
    }

    void spinArrowsOnlyEditTheText() {
        ClickSpinArrow(QStyle::SC_ScrollBarAddLine);
        QCOMPARE(VScroll1()->value(), 121);
        QCOMPARE(Text1()->text(), U(" 121"));
        // The spin writes into the text box and nothing more. The tempo in force changes when
        // Command2 is clicked, which reads that text, leading blank included.
        QCOMPARE(CurrentTempo(), Tempo{120});
        ClickApply();
        QCOMPARE(CurrentTempo(), Tempo{121});

        ClickSpinArrow(QStyle::SC_ScrollBarSubLine);
        ClickSpinArrow(QStyle::SC_ScrollBarSubLine);
        QCOMPARE(VScroll1()->value(), 119);
        QCOMPARE(Text1()->text(), U(" 119"));
        QCOMPARE(CurrentTempo(), Tempo{121});
    }

    // Drawn as two arrow buttons: the upper half steps toward 30, the lower toward 360,
    // right up to the control's edges.
    void spinArrowsFillTheControl() {
        QScrollBar* spin = VScroll1();
        // Five clicks starting from 120: two in the upper half take it to 118, three in the lower
        // half bring it to 121. The points touch the first and last rows and columns and lie on
        // both sides of the middle, so a gap at an edge would lose a step.
        const int x = spin->width() / 2;
        QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(x, 0));
        QCOMPARE(spin->value(), 119);
        QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(x, spin->height() / 2 - 1));
        QCOMPARE(spin->value(), 118);
        QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(x, spin->height() - 1));
        QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(0, spin->height() / 2 + 1));
        QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(spin->width() - 1, spin->height() - 1));
        QCOMPARE(spin->value(), 121);
        QCOMPARE(Text1()->text(), U(" 121"));
        QCOMPARE(CurrentTempo(), Tempo{120});
    }

    void spinStopsAtItsEnds_data() {
        QTest::addColumn<int>("end");
        QTest::addColumn<QStyle::SubControl>("arrow");
        QTest::newRow("lower arrow at 360") << 360 << QStyle::SC_ScrollBarAddLine;
        QTest::newRow("upper arrow at 30") << 30 << QStyle::SC_ScrollBarSubLine;
    }

    void spinStopsAtItsEnds() {
        QFETCH(int, end);
        QFETCH(QStyle::SubControl, arrow);
        // The range end is set first, because that change writes into the text box itself. The
        // typed text put there afterwards shows whether the arrow click writes anything.
        VScroll1()->setValue(end);
        Text1()->setText(U("typed"));
        ClickSpinArrow(arrow);
        QCOMPARE(VScroll1()->value(), end);
        // The value does not move at the end of the range, so there is no change to report and the
        // typed text stays.
        QCOMPARE(Text1()->text(), U("typed"));
        QCOMPARE(CurrentTempo(), Tempo{120});
    }

    void spinWritesItsOwnPosition() {
        Text1()->setText(U("90"));
        ClickApply();
        QCOMPARE(CurrentTempo(), Tempo{90});
        ClickSpinArrow(QStyle::SC_ScrollBarAddLine);
        // The spin counts on from its own value, which is still 120, and not from the 90 that was
        // typed and applied.
        QCOMPARE(Text1()->text(), U(" 121"));
        QCOMPARE(CurrentTempo(), Tempo{90});
    }

    void spinByKeyboardAndDrag() {
        VScroll1()->setFocus();
        QTest::keyClick(VScroll1(), Qt::Key_Down);
        QCOMPARE(Text1()->text(), U(" 121"));

        // These calls do what dragging the slider does. The text must follow while the slider is
        // still held, and letting go must not alter it again.
        VScroll1()->setSliderDown(true);
        VScroll1()->setSliderPosition(200);
        QCOMPARE(Text1()->text(), U(" 200"));
        VScroll1()->setSliderDown(false);
        QCOMPARE(Text1()->text(), U(" 200"));
        QCOMPARE(CurrentTempo(), Tempo{120});
    }

    // The text boxes' context menus are Qt's own, and speak Japanese like the window.
    void textBoxMenusAreJapanese_data() {
        QTest::addColumn<QString>("box");
        QTest::newRow("tempo") << U("Text1");
        QTest::newRow("pitch") << U("Combo1");
    }

    void textBoxMenusAreJapanese() {
        QFETCH(QString, box);
        QWidget* control = rig_->form.findChild<QWidget*>(box);
        QVERIFY(control);
        auto* combo = qobject_cast<QComboBox*>(control);
        QLineEdit* edit = combo ? combo->lineEdit() : qobject_cast<QLineEdit*>(control);
        QVERIFY(edit);

        const QPoint centre = edit->rect().center();
        // Sent straight to the line edit; for the combo box that is the edit field inside it,
        // which builds the menu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, centre, edit->mapToGlobal(centre));
        QApplication::sendEvent(edit, &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY2(menu, "no context menu opened");
        QStringList items;
        for (const QAction* action : menu->actions()) {
            // Qt puts the shortcut after a tab in the action's text. It is cut off so that only
            // the translated caption is compared.
            if (!action->isSeparator()) items << action->text().section(QLatin1Char('\t'), 0, 0);
        }
        // Closed before the comparison, because a failing comparison leaves the function and would
        // keep the popup open.
        menu->close();
        QCOMPARE(items, (QStringList{U("元に戻す(&U)"), U("やり直す(&R)"), U("切り取り(&T)"), U("コピー(&C)"),
                                     U("貼り付け(&P)"), U("削除"), U("すべてを選択")}));
    }

    void applyTempo_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tempo");
        QTest::addColumn<bool>("refused");
        // Text without a number counts as 0 and is accepted. What is refused is a number outside
        // the range of a signed 16-bit integer, and then the tempo stays at 120.
        QTest::newRow("no number") << U("abc") << 0 << false;
        QTest::newRow("negative") << U("-5") << -5 << false;
        QTest::newRow("beyond the spin") << U("500") << 500 << false;
        QTest::newRow("trailing text") << U("150bpm") << 150 << false;
        // A half goes to the even neighbour: 90.5 becomes 90, while 91.5 becomes 92.
        QTest::newRow("half down to even") << U("90.5") << 90 << false;
        QTest::newRow("half up to even") << U("91.5") << 92 << false;
        QTest::newRow("spin's blank") << U(" 121") << 121 << false;
        QTest::newRow("largest") << U("32767") << 32767 << false;
        QTest::newRow("smallest") << U("-32768") << -32768 << false;
        QTest::newRow("too large") << U("32768") << 120 << true;
        // The range is checked after rounding or on the exact number; either way -32768.6 lies
        // below the smallest value.
        QTest::newRow("too small") << U("-32768.6") << 120 << true;
        QTest::newRow("endless digits") << QString(30000, QLatin1Char('9')) << 120 << true;
        QTest::newRow("full-width, as an input method types it") << U("　１５０") << 150 << false;
    }

    void applyTempo() {
        QFETCH(QString, text);
        QFETCH(int, tempo);
        QFETCH(bool, refused);
        Text1()->setText(text);
        ClickApply();
        QCOMPARE(int{CurrentTempo()}, tempo);
        QCOMPARE(rig_->messages.shown,
                 refused ? QStringList{U("テンポは -32768 から 32767 までの数で入力してください。")} : QStringList{});
        // The text stays as typed, also after a refusal, so that the user can correct it, and the
        // spin does not follow an applied tempo.
        QCOMPARE(Text1()->text(), text);
        QCOMPARE(VScroll1()->value(), 120);
    }

    // The tempo changes on a click: a press dragged off the button before its release
    // applies nothing.
    void applyTakesAClickNotAPress() {
        Text1()->setText(U("60"));
        QTest::mousePress(Command2(), Qt::LeftButton);
        QCOMPARE(CurrentTempo(), Tempo{120});
        const QPointF away(-20, -20);
        // A button reacts to a move only if the event says that the left button is held, so the
        // event is built by hand with that state.
        QMouseEvent drag(QEvent::MouseMove, away, Command2()->mapToGlobal(away), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(Command2(), &drag);
        QTest::mouseRelease(Command2(), Qt::LeftButton, {}, away.toPoint());
        QCOMPARE(CurrentTempo(), Tempo{120});
        ClickApply();
        QCOMPARE(CurrentTempo(), Tempo{60});
    }

    // Half a second at tempo 60 is half a beat: an eighth note, while the value label
    // still shows the tempo over the seconds.
    void appliedTempoJudgesTheNextPress() {
        Text1()->setText(U("60"));
        ClickApply();
        Text1()->setText(U("240"));  // typed, not applied
        Hold(Qt::LeftButton, 500);
        QCOMPARE(Label2()->text(), U(" 120"));
        // value(1) gives an empty string when there is no second line, so a missing verdict fails
        // the comparison instead of reading past the end.
        QCOMPARE(Picture1()->Lines().value(1), U(" 60でだいたい８分音符の長さです。"));
    }

    void startUpOrder() {
        Rig rig;
        // The value -1 cannot come from the controls in this test, so the comparisons also fail if
        // the callback was not called.
        int countAtOpen = -1;
        int minimumAtOpen = -1;
        int maximumAtOpen = -1;
        // Runs inside Load at the moment the device is opened, which shows how far start-up has
        // got by then: the spin's range is set and the list is still empty.
        rig.library.onOpen = [&] {
            auto* spin = rig.Child<QScrollBar>("VScroll1");
            minimumAtOpen = spin->minimum();
            maximumAtOpen = spin->maximum();
            countAtOpen = rig.Child<QComboBox>("Combo1")->count();
        };
        rig.ticks.now = 77;
        QVERIFY(rig.form.Load());
        QCOMPARE(minimumAtOpen, 30);
        QCOMPARE(maximumAtOpen, 360);
        QCOMPARE(countAtOpen, 0);
        QCOMPARE(rig.Child<QLineEdit>("Text1")->text(), U("120"));
        // Load takes the current tick as the start of a press, so even before the first press
        // there is a defined moment to measure from.
        QCOMPARE(rig.form.Tracker().GetPressStartTick(), 77u);
    }

    void openFailure() {
        Rig rig;
        rig.library.handleToGive = 0;
        // Attached before Load, because the signal comes while Load is still running.
        QSignalSpy unloaded(&rig.form, &Form1::Unloaded);
        QVERIFY(!rig.form.Load());
        QCOMPARE(rig.messages.shown, QStringList{U("MIDI出力デバイスが開けません。")});
        QCOMPARE(unloaded.count(), 1);
        QVERIFY(!rig.form.isVisible());
        // The open gave no handle, so there is nothing to close.
        QVERIFY(rig.library.closedHandles.empty());
        QVERIFY(rig.library.messages.empty());
        // The rest of start-up never ran.
        QCOMPARE(rig.Child<QComboBox>("Combo1")->count(), 0);
    }

    void openFailureBoxAsTheUserSeesIt() {
        FailingRig rig;
        QString title, text;
        // The starting values differ from the expected ones, so a box that did not appear cannot
        // pass as a correct one.
        QMessageBox::Icon icon = QMessageBox::Warning;
        bool noPicture = false;
        QList<QAbstractButton*> buttons;
        QMessageBox::StandardButton kind = QMessageBox::NoButton;
        bool buttonWithoutPicture = false;
        WhenABoxShows(&rig.form, [&](QMessageBox& box) {
            title = box.windowTitle();
            text = box.text();
            icon = box.icon();
            noPicture = box.iconPixmap().isNull();
            buttons = box.buttons();
            // value(0) gives null for an empty list, so a box without buttons leads to a failed
            // check below and not to a crash here.
            kind = box.standardButton(buttons.value(0));
            buttonWithoutPicture = buttons.value(0) && buttons[0]->icon().isNull();
            // This click closes the box and lets Load return. From then on the button pointers
            // must not be followed; only their number is used.
            QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
        });
        QVERIFY(!rig.form.Load());
        QCOMPARE(title, U("Varnolet"));
        QCOMPARE(text, U("MIDI出力デバイスが開けません。"));
        QCOMPARE(icon, QMessageBox::NoIcon);
        QVERIFY(noPicture);
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(kind, QMessageBox::Ok);
        QVERIFY(buttonWithoutPicture);
    }

#ifndef Q_OS_WIN
    // A stop request while the start-up failure's box shows ends the program as OK
    // would: the box goes, the window unloads once and start-up reports the failure.
    void stopSignalDuringTheFailureBoxEndsAsOkWould_data() { AddStopSignalRows(); }

    void stopSignalDuringTheFailureBoxEndsAsOkWould() {
        QFETCH(int, signal);
        FailingRig rig;
        QSignalSpy unloaded(&rig.form, &Form1::Unloaded);
        // Has to exist before the signal is raised, since by default each of these signals ends
        // the process.
        const TerminationSignals stopRequests(rig.form);
        bool leftOpen = false;
        WhenABoxShows(&rig.form, [&](QMessageBox& box) {
            std::raise(signal);
            // Should the signal leave the box open, this ends it: the test fails, not hangs.
            QTimer::singleShot(3000, &box, [&leftOpen, &box] {
                leftOpen = true;
                box.accept();
            });
        });
        QVERIFY(!rig.form.Load());
        QVERIFY(!leftOpen);
        QCOMPARE(unloaded.count(), 1);
        QVERIFY(rig.library.closedHandles.empty());
    }

    // A stop request from outside closes the window as the close box does, once.
    void stopSignalClosesTheWindowOnce_data() { AddStopSignalRows(); }

    void stopSignalClosesTheWindowOnce() {
        QFETCH(int, signal);
        QSignalSpy unloaded(&rig_->form, &Form1::Unloaded);
        const TerminationSignals stopRequests(rig_->form);
        // The signal comes in the middle of a hold, and the window must still close and unload
        // once.
        QTest::mousePress(Command1(), Qt::LeftButton);
        std::raise(signal);
        // The window closes when the event loop gets to the request and not inside raise, so its
        // visibility is polled.
        QTRY_VERIFY(!rig_->form.isVisible());
        QCOMPARE(unloaded.count(), 1);
        // 7 is the handle the recording library gave out when it was opened.
        QCOMPARE(rig_->library.closedHandles, std::vector<MidiOutHandle>{7});

        // The signal handling is still in place although the window is closed, so a second request
        // neither ends the test program nor closes the port again. The wait gives a second close
        // time to show up.
        std::raise(SIGTERM);
        QTest::qWait(50);
        QCOMPARE(unloaded.count(), 1);
        QCOMPARE(rig_->library.closedHandles, std::vector<MidiOutHandle>{7});
    }
#endif

    // The program opens the device on a worker from its first line; the window's widgets
    // are all made before that open may finish, and start-up still takes its result at
    // step 2 and goes on, or stops, as with an open made there.
    void openFinishedByTheWorker_data() {
        QTest::addColumn<MidiOutHandle>("handle");
        QTest::newRow("opens") << MidiOutHandle{7};
        QTest::newRow("fails") << MidiOutHandle{0};
    }
    void openFinishedByTheWorker() {
        QFETCH(MidiOutHandle, handle);
        GatedMidiLibrary library({handle});
        // Starts the open on its worker, where the gate holds it back. The form is built in that
        // time, which shows that making the widgets does not wait for the device.
        BackgroundOpenLibrary background(library, MidiOutDeviceName);
        ManualTickSource ticks;
        RecordingMessageBoxes messages;
        Form1 form(background, ticks, messages);
        QSignalSpy unloaded(&form, &Form1::Unloaded);
        // Must come before Load, which waits for the worker's result; with the gate still shut it
        // would not return.
        library.LetOpensFinish();

        QCOMPARE(form.Load(), handle != 0);
        auto* combo = form.findChild<QComboBox*>(QStringLiteral("Combo1"));
        if (handle != 0) {
            QVERIFY(messages.shown.isEmpty());
            QCOMPARE(combo->count(), 24);
            QCOMPARE(unloaded.count(), 0);
            // A press sounds on the device the worker opened, from the window's thread.
            QTest::mousePress(form.findChild<PressButton*>(QStringLiteral("Command1")), Qt::LeftButton);
            const auto calls = library.Calls();
            // The first call is the open and the second the note-on of three bytes. No further
            // open happens on the window's thread.
            QCOMPARE(calls.size(), std::size_t{2});
            QCOMPARE(calls[1].what, std::string("PutMIDIMessage 7 length 3"));
            QVERIFY(calls[1].thread == std::this_thread::get_id());
        } else {
            QCOMPARE(messages.shown, QStringList{U("MIDI出力デバイスが開けません。")});
            QCOMPARE(unloaded.count(), 1);
            QVERIFY(!form.isVisible());
            QCOMPARE(combo->count(), 0);
            // After a failed open nothing else reaches the library, neither a close nor a message.
            QCOMPARE(library.Calls().size(), std::size_t{1});
        }
        // In both rows the open itself must have run on a thread other than the window's.
        QVERIFY(library.Calls().front().thread != std::this_thread::get_id());
    }

    void closingClosesThePortOnce() {
        QSignalSpy unloaded(&rig_->form, &Form1::Unloaded);
        QVERIFY(rig_->form.close());
        QCOMPARE(rig_->library.closedHandles, std::vector<MidiOutHandle>{7});
        // No note was started, so closing sends no release either.
        QVERIFY(rig_->library.messages.empty());
        QCOMPARE(unloaded.count(), 1);
        QVERIFY(!rig_->form.isVisible());
    }
};

// Supplies a main() that creates the QApplication and runs the slots. The .moc file is included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(Form1Test)
#include "form1_test.moc"
