#pragma once

#include <QWidget>

#include "tracker/press_tracker.h"

class QLabel;
class QLineEdit;

namespace varnolet {

class CaptionButton;
class MessageBoxes;
class NamingOption;
class OutputAreaWidget;
class PitchListBox;
class PressButton;
class SpinScrollBar;
class ValueLabelWidget;

// The program's only window. Loading it starts the program, closing it ends it.
class Form1 final : public QWidget {
    Q_OBJECT
public:
    Form1(MidiIoLibrary& library, TickSource& ticks, MessageBoxes& messages, QWidget* parent = nullptr);
    ~Form1() override;

    // Runs the start-up sequence. False when the MIDI device could not be opened:
    // the user has been told, the window has been unloaded and must not be shown.
    bool Load();

    const PressTracker& Tracker() const { return tracker_; }

signals:
    // The window has unloaded and the program should end.
    void Unloaded();

public slots:
    void OnNamingItalian();
    void OnNamingEnglish();
    void OnSpinChange();
    void OnSpinScroll();
    void OnApplyTempo();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void PlaceControls();
    void TurnDownState(Qt::WindowStates states);
    void Connect();
    void Unload();
    void ShowSpinPosition();

    MessageBoxes& messages_;

    // Created before the tracker, which reads and writes three of them.
    PressButton* command1_;
    OutputAreaWidget* picture1_;
    PitchListBox* combo1_;
    NamingOption* option1_;
    NamingOption* option2_;
    QLabel* label1_;
    QLineEdit* text1_;
    CaptionButton* command2_;
    SpinScrollBar* vscroll1_;
    ValueLabelWidget* label2_;

    PressTracker tracker_;
    bool unloaded_ = false;
    bool statesWatched_ = false;
};

}  // namespace varnolet
