#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

namespace varnolet {

// Ends the program in order when it is asked to stop from outside (SIGTERM at log
// out, SIGINT from a terminal, SIGHUP when the terminal goes away): the window is
// closed as its close box would, so the shut-down runs once and the exit status is
// 0. The handler only writes a byte into a pipe; the window is closed on the event
// thread when the notifier reads it. One instance at a time.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QWidget& window);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void Arrived();

    QWidget& window_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace varnolet
