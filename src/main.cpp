#include <QApplication>

#include "midi/background_open_library.h"
#include "midi/midi_out_port.h"
#include "midi/system_midi_library.h"
#include "tracker/tick_source.h"
#include "window/appearance.h"
#include "window/form1.h"
#include "window/qt_message_boxes.h"

int main(int argc, char* argv[]) {
    // The synthesizer starts while Qt builds the window; start-up takes its result at
    // its second step.
    const auto system = varnolet::MakeSystemMidiLibrary();
    varnolet::BackgroundOpenLibrary library(*system, varnolet::MidiOutDeviceName);

    QApplication app(argc, argv);
    varnolet::UseDesignFont();
    QApplication::setWindowIcon(varnolet::ApplicationIcon());

    varnolet::SteadyTickSource ticks;
    varnolet::QtMessageBoxes messages;
    varnolet::Form1 form(library, ticks, messages);
    // A tool window does not end the program by closing, so its unload does.
    QObject::connect(&form, &varnolet::Form1::Unloaded, &app, &QApplication::quit);

    if (!form.Load()) return 1;
    form.show();
    return QApplication::exec();
}
