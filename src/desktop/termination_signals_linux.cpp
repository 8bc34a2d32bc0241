#include "desktop/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>

namespace varnolet {

namespace {

constexpr int Handled[] = {SIGTERM, SIGINT, SIGHUP};

int signalPipe[2] = {-1, -1};

// Only async-signal-safe calls here; a full pipe already holds a wake-up.
extern "C" void WakeEventThread(int) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void Handle(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : Handled) sigaction(number, &action, nullptr);
}

}  // namespace

TerminationSignals::TerminationSignals(QWidget& window) : window_(window) {
    Q_ASSERT(signalPipe[0] < 0);
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the default handling stays
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::Arrived);
    Handle(WakeEventThread);
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_) return;
    Handle(SIG_DFL);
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

}  // namespace varnolet
