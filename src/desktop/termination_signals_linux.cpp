#include "desktop/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <iterator>

namespace varnolet {

namespace {

constexpr int Handled[] = {SIGTERM, SIGINT, SIGHUP};

int signalPipe[2] = {-1, -1};

// Which of Handled the program took over; a signal its starter had it ignore (SIGHUP
// under nohup, SIGINT in a shell's background job) is left ignored.
bool taken[std::size(Handled)] = {};

// Only async-signal-safe calls here; a full pipe already holds a wake-up.
extern "C" void WakeEventThread(int) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void TakeOver() {
    struct sigaction action {};
    action.sa_handler = WakeEventThread;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(Handled); ++i) {
        struct sigaction before {};
        if (sigaction(Handled[i], nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
        taken[i] = sigaction(Handled[i], &action, nullptr) == 0;
    }
}

void GiveBack() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(Handled); ++i) {
        if (taken[i]) sigaction(Handled[i], &action, nullptr);
        taken[i] = false;
    }
}

}  // namespace

TerminationSignals::TerminationSignals(QWidget& window) : window_(window) {
    Q_ASSERT(signalPipe[0] < 0);
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the default handling stays
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::Arrived);
    TakeOver();
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_) return;
    GiveBack();
    delete notifier_;
    close(signalPipe[0]);
    close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void TerminationSignals::Arrived() {
    char bytes[16];
    while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    // A modal box runs a loop of its own, the start-up failure's before the program's
    // loop has begun: it is dismissed as its OK would, so the program ends as after OK.
    if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->reject();
    window_.close();
}

void IgnoreBrokenPipes() {
    // A write to a standard error whose reader is gone (a closed pipe) would otherwise
    // end the program on the spot, before the box that says why it cannot go on; the
    // write fails with EPIPE instead, and is of no further concern.
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace varnolet
