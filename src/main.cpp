/*
 * Builds the MIDI library, tick source and message boxes, hands them to the one window and runs
 * Qt's event loop.
 */
#include <QApplication>

#include "midi/system_midi_library.h"
#include "tracker/system_tick_source.h"
#include "window/appearance.h"
#include "window/form1.h"
#include "window/qt_message_boxes.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    varnolet::UseDesignFont();
    QApplication::setWindowIcon(varnolet::ApplicationIcon());

    // Declared before the form, so these are destroyed after it.
    const auto library = varnolet::MakeSystemMidiLibrary();
    const auto ticks = varnolet::MakeSystemTickSource();
    varnolet::QtMessageBoxes messages;
    varnolet::Form1 form(*library, *ticks, messages);
    // A tool window does not end the program by closing, so its unload does.
    QObject::connect(&form, &varnolet::Form1::Unloaded, &app, &QApplication::quit);

    // A failed load ends with exit code 1, before anything is shown.
    if (!form.Load()) return 1;
    form.show();
    return QApplication::exec();
}
