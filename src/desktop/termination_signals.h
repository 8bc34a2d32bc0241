#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

namespace varnolet {

// Ends the program in order when it is asked to stop from outside (SIGTERM at log
// out, SIGINT from a terminal, SIGHUP when the terminal goes away): a modal box open
// at that moment is dismissed as its OK would, and the window is closed as its close
// box would, so the shut-down runs once and the exit status is what it would be
// after OK or the close box (0 from the window; 1 from the start-up failure's box).
// The handler only writes a byte into a pipe; the rest happens on the event thread
// when the notifier reads it. One instance at a time.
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
