#include "window/form1.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QWindow>

#include "judgement/number_text.h"
#include "judgement/tempo_reading.h"
#include "window/message_boxes.h"
#include "window/naming_option.h"
#include "window/output_area_widget.h"
#include "window/pitch_list_box.h"
#include "window/press_button.h"
#include "window/spin_scroll_bar.h"
#include "window/task_bar_entry.h"
#include "window/twips.h"
#include "window/value_label_widget.h"

namespace varnolet {

namespace {

constexpr int ClientWidthTwips = 6990;
constexpr int ClientHeightTwips = 4215;

constexpr int SpinMinimum = 30;
constexpr int SpinMaximum = 360;
constexpr int StartTempo = 120;

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// An X11 window manager and Windows draw the title bar with the buttons the window's
// flags ask for (a close box only), and bring a minimised window back from their task
// bar or window list. Elsewhere the window may be given states it was not made for:
// where a Wayland compositor draws no title bar, Qt draws its own, with minimise and
// maximise always; and on weston, among others, nothing brings a minimised window back.
bool WindowManagerKeepsToTheFlags() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform == QLatin1String("windows");
}

constexpr Qt::WindowStates TurnedDownStates = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

Form1::Form1(MidiIoLibrary& library, TickSource& ticks, MessageBoxes& messages, QWidget* parent)
    // The fixed-size hint gives Windows' thin border that cannot be dragged; X11 ignores it.
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      messages_(messages),
      command1_(new PressButton(Text("押し続けながら音の長さを知る"), this)),
      picture1_(new OutputAreaWidget(this)),
      combo1_(new PitchListBox(this)),
      option1_(new NamingOption(Text("イタリア語"), this)),
      option2_(new NamingOption(Text("英語"), this)),
      label1_(new QLabel(Text("音名を変える"), this)),
      text1_(new QLineEdit(Text("120"), this)),
      command2_(new CaptionButton(Text("テンポを変える"), this)),
      vscroll1_(new SpinScrollBar(this)),
      label2_(new ValueLabelWidget(QStringLiteral("Label2"), this)),
      tracker_(ticks, library, *combo1_, *label2_, *picture1_) {
    setWindowTitle(QStringLiteral("Quorvane"));

    command1_->setObjectName(QStringLiteral("Command1"));
    picture1_->setObjectName(QStringLiteral("Picture1"));
    combo1_->setObjectName(QStringLiteral("Combo1"));
    option1_->setObjectName(QStringLiteral("Option1"));
    option2_->setObjectName(QStringLiteral("Option2"));
    label1_->setObjectName(QStringLiteral("Label1"));
    text1_->setObjectName(QStringLiteral("Text1"));
    command2_->setObjectName(QStringLiteral("Command2"));
    vscroll1_->setObjectName(QStringLiteral("VScroll1"));
    label2_->setObjectName(QStringLiteral("Label2"));

    command1_->setAccessibleName(command1_->text());
    picture1_->setAccessibleName(Text("判定結果"));
    combo1_->setAccessibleName(Text("音名"));
    option1_->setAccessibleName(option1_->text());
    option2_->setAccessibleName(option2_->text());
    text1_->setAccessibleName(Text("テンポ"));
    command2_->setAccessibleName(command2_->text());
    vscroll1_->setAccessibleName(Text("テンポを増減"));
    // Label1 and Label2 are named by their text, which for Label2 is the value.
    label2_->setAccessibleDescription(Text("押した長さの値"));

    label1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    vscroll1_->setSingleStep(1);
    vscroll1_->setPageStep(1);
    // The spin is stepped with the keyboard too, so it takes part in tabbing.
    vscroll1_->setFocusPolicy(Qt::StrongFocus);
    command1_->setFocusPolicy(Qt::StrongFocus);
    command2_->setFocusPolicy(Qt::StrongFocus);

    PlaceControls();
    Connect();
    // The native window is made here, unmapped, while the device may still be opening
    // on its worker: start-up after the open then has less to do before the window shows.
    KeepOutOfTaskBar(*this);
}

Form1::~Form1() = default;

void Form1::PlaceControls() {
    const int dpiX = logicalDpiX();
    const int dpiY = logicalDpiY();
    const auto place = [dpiX, dpiY](QWidget* control, TwipsRect twips) {
        control->setGeometry(TwipsToPixels(twips.left, dpiX), TwipsToPixels(twips.top, dpiY),
                             TwipsToPixels(twips.width, dpiX), TwipsToPixels(twips.height, dpiY));
    };
    setFixedSize(TwipsToPixels(ClientWidthTwips, dpiX), TwipsToPixels(ClientHeightTwips, dpiY));

    place(command1_, {480, 240, 1935, 495});
    place(picture1_, {480, 1680, 4815, 2175});
    place(combo1_, {2640, 360, 2055, 300});
    place(option1_, {5400, 360, 1455, 375});
    place(option2_, {5400, 840, 1575, 615});
    place(label1_, {5400, 120, 1455, 255});
    place(text1_, {2640, 960, 2055, 270});
    place(command2_, {480, 960, 1935, 255});
    place(vscroll1_, {4440, 960, 255, 255});
    place(label2_, {5520, 2040, 1095, 1095});

    // The spin covers the right end of the text box, so the two read as one control.
    vscroll1_->raise();

    QWidget::setTabOrder(command1_, combo1_);
    QWidget::setTabOrder(combo1_, option1_);
    QWidget::setTabOrder(option1_, option2_);
    QWidget::setTabOrder(option2_, text1_);
    QWidget::setTabOrder(text1_, command2_);
    QWidget::setTabOrder(command2_, vscroll1_);
}

void Form1::Connect() {
    connect(command1_, &PressButton::mouseDown, this, [this](std::optional<std::uint32_t> at) { tracker_.OnPress(at); });
    connect(command1_, &PressButton::mouseUp, this, [this](std::optional<std::uint32_t> at) { tracker_.OnRelease(at); });
    connect(option1_, &NamingOption::clicked, this, &Form1::OnNamingItalian);
    connect(option2_, &NamingOption::clicked, this, &Form1::OnNamingEnglish);
    connect(command2_, &QPushButton::clicked, this, &Form1::OnApplyTempo);
    // A drag of the scroll box is a scroll; every other move of the spin a change.
    connect(vscroll1_, &QScrollBar::valueChanged, this, [this] {
        if (vscroll1_->isSliderDown()) {
            OnSpinScroll();
        } else {
            OnSpinChange();
        }
    });
}

bool Form1::Load() {
    vscroll1_->setMaximum(SpinMaximum);
    vscroll1_->setMinimum(SpinMinimum);

    tracker_.Port().Open();
    if (!tracker_.Port().IsOpen()) {
        messages_.Show(Text("MIDI出力デバイスが開けません。"));
        Unload();
        return false;
    }

    combo1_->FillInitial();
    vscroll1_->setValue(StartTempo);
    tracker_.SetTempo(StartTempo);
    text1_->setText(QStringLiteral("120"));
    tracker_.StartClock();

    command1_->setFocus();
    // Some window managers (openbox) give no focus to a new window kept out of the
    // task bar, but grant the window's own request, which Qt sends once it is mapped.
    activateWindow();
    return true;
}

void Form1::closeEvent(QCloseEvent* event) {
    Unload();
    event->accept();
}

void Form1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (statesWatched_ || WindowManagerKeepsToTheFlags()) return;
    statesWatched_ = true;
    // Qt's own title bar sets the states on the native window, which does not tell the
    // widget. A compositor's next configure may already have put a minimised window's
    // state back to normal (xdg-shell has no minimised state) before the window could
    // look: the state it was given is read here, and turned down after Qt has finished.
    connect(windowHandle(), &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
        if (!(state & TurnedDownStates)) return;
        QMetaObject::invokeMethod(this, [this, state] { TurnDownState(state); }, Qt::QueuedConnection);
    });
}

void Form1::TurnDownState(Qt::WindowStates states) {
    // The widget's states and the native window's may differ: a title bar drawn by Qt
    // sets only the latter.
    QWindow* const native = windowHandle();
    setWindowState(windowState() & ~TurnedDownStates);
    native->setWindowStates(native->windowStates() & ~TurnedDownStates);
    // A compositor is told that a window was minimised, never that it should come back:
    // shown anew, the window is a new one to it, and on screen again.
    if (states & Qt::WindowMinimized) {
        hide();
        show();
        activateWindow();
    }
}

void Form1::Unload() {
    // The close box, a stop request from outside and a failed start-up may all ask.
    if (unloaded_) return;
    unloaded_ = true;
    tracker_.Port().Close();
    emit Unloaded();
}

void Form1::OnNamingItalian() { combo1_->ShowNaming(PitchNaming::Solfege); }

void Form1::OnNamingEnglish() { combo1_->ShowNaming(PitchNaming::English); }

void Form1::OnSpinChange() { ShowSpinPosition(); }

void Form1::OnSpinScroll() { ShowSpinPosition(); }

void Form1::ShowSpinPosition() { text1_->setText(Text(NumberText(vscroll1_->value()))); }

void Form1::OnApplyTempo() {
    const std::optional<Tempo> tempo = TempoFromText(text1_->text().toStdString());
    if (!tempo) {
        messages_.Show(Text("テンポは -32768 から 32767 までの数で入力してください。"));
        return;
    }
    tracker_.SetTempo(*tempo);
}

}  // namespace varnolet
