#include <QApplication>
#include <cstdio>
#include <new>
#include <system_error>

#include "midi/background_open_library.h"
#include "midi/midi_out_port.h"
#include "app/system_midi_library.h"
#include "app/system_tick_source.h"
#include "desktop/appearance.h"
#include "desktop/display_presence.h"
#include "desktop/early_font_set_up.h"
#include "window/form1.h"
#include "desktop/qt_message_boxes.h"
#include "desktop/qt_translation.h"
#include "desktop/termination_signals.h"

namespace {

int Run(int argc, char* argv[]) {
    if (!varnolet::DisplayNamed()) {
        std::fputs(varnolet::NoDisplayMessage, stderr);
        return 1;
    }
    // The window's class and the desktop's name for the program: its menu entry.
    QApplication::setApplicationName(QStringLiteral(VARNOLET_APPLICATION_ID));
    QApplication::setDesktopFileName(QStringLiteral(VARNOLET_APPLICATION_ID));

    // The synthesizer and the fonts start while Qt builds the window; start-up takes
    // the device's result at its second step.
    const auto system = varnolet::MakeSystemMidiLibrary();
    varnolet::BackgroundOpenLibrary library(*system, varnolet::MidiOutDeviceName);
    const varnolet::EarlyFontSetUp fonts;

    varnolet::DisplayOpening opening;
    QApplication app(argc, argv);
    opening.Opened();
    varnolet::InstallQtJapanese(app);
    varnolet::UseDesignFont();
    QApplication::setWindowIcon(varnolet::ApplicationIcon());

    const auto ticks = varnolet::MakeSystemTickSource();
    varnolet::QtMessageBoxes messages;
    varnolet::Form1 form(library, *ticks, messages);
    varnolet::KeepDesignFont(form);
    // A tool window does not end the program by closing, so its unload does.
    QObject::connect(&form, &varnolet::Form1::Unloaded, &app, &QApplication::quit);
    const varnolet::TerminationSignals stopRequests(form);

    if (!form.Load()) return 1;
    form.show();
    return QApplication::exec();
}

bool OutOfResources(const std::system_error& error) {
    return error.code() == std::errc::resource_unavailable_try_again || error.code() == std::errc::not_enough_memory;
}

}  // namespace

int main(int argc, char* argv[]) {
    varnolet::IgnoreBrokenPipes();
    // What cannot be had on the window's own thread at start-up (the device's open says
    // for itself when it cannot be had there) ends the program with a line saying so,
    // not an abort. Fixed words, as there may be no memory to put any together.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("varnolet: memory ran out while starting.\n", stderr);
    } catch (const std::system_error& error) {
        if (!OutOfResources(error)) throw;
        std::fputs("varnolet: memory ran out: no thread could be started.\n", stderr);
    }
    return 1;
}
