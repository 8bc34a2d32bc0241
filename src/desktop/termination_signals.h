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
// when the notifier reads it. A signal that was ignored when the program started
// (SIGHUP under nohup, SIGINT in a shell's background job) stays ignored: whoever
// started it asked for that. One instance at a time.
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

// Lets writes to a standard error nobody reads any more fail instead of ending the
// program. Called first thing in main, before anything writes.
void IgnoreBrokenPipes();

}  // namespace varnolet
