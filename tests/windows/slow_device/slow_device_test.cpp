// The main window as the program builds it on Windows, over WinMM and the performance
// counter, with the stand-in winmm.dll beside the exe: a device whose note-off takes
// 300 ms to return must not lengthen the hold the verdict is about.
#include <windows.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <cstdint>

#include "clock/performance_counter_source.h"
#include "fakes.h"
#include "window/form1.h"
#include "window/output_area_widget.h"
#include "winmm/winmm_library.h"

using namespace varnolet;

class SlowDeviceTest final : public QObject {
    Q_OBJECT

private slots:
    void aSlowNoteOffLeavesAQuarterNoteAQuarterNote() {
        constexpr std::uint32_t NoteOffMs = 300;
        QVERIFY(SetEnvironmentVariableW(L"VARNOLET_STAND_IN_NOTE_OFF_MS", L"300"));
        WinmmLibrary winmm(SystemWinmmFunctions());
        PerformanceCounterSource ticks;
        testing_support::RecordingMessageBoxes messages;
        Form1 form(winmm, ticks, messages);
        QVERIFY2(form.Load(), "the stand-in's GS synthesizer did not open: is winmm.dll beside the exe?");
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* const button = form.findChild<QPushButton*>(QStringLiteral("Command1"));
        QVERIFY(button != nullptr);

        // 550 ms is a quarter note at tempo 120 with room either side (500 to 666 ms);
        // 300 ms more would make it a dotted half.
        const std::uint32_t beforePress = ticks.Now();
        QTest::mousePress(button, Qt::LeftButton);
        const std::uint32_t afterPress = ticks.Now();
        Sleep(550);
        const std::uint32_t beforeRelease = ticks.Now();
        QTest::mouseRelease(button, Qt::LeftButton);
        const std::uint32_t afterRelease = ticks.Now();

        const std::uint32_t releaseTook = afterRelease - beforeRelease;
        QVERIFY2(releaseTook >= NoteOffMs - 16,
                 qPrintable(QStringLiteral("the note-off took only %1 ms: the device was not slow").arg(releaseTook)));
        // The hold ended at the mouse-up, before the note-off went out: it is at most
        // the time from before the press to the end of the release, less the device's
        // 300 ms (Sleep may end a system tick early), and at least the time slept.
        const std::uint32_t held = form.Tracker().GetPressDuration();
        const std::uint32_t longest = afterRelease - beforePress - (NoteOffMs - 16);
        const std::uint32_t shortest = beforeRelease - afterPress;
        qInfo("held %u ms by the tracker, %u to %u ms by the test; the note-off took %u ms", held, shortest, longest,
              releaseTook);
        QVERIFY2(held <= longest && held >= shortest,
                 qPrintable(QStringLiteral("held %1 ms, between %2 and %3 ms expected (the release took %4 ms)")
                                .arg(held)
                                .arg(shortest)
                                .arg(longest)
                                .arg(releaseTook)));
        // What the user reads: a quarter note, when the machine kept the test waiting
        // too little to push the hold past one (most runs).
        if (longest < 666) {
            auto* const output = form.findChild<OutputAreaWidget*>(QStringLiteral("Picture1"));
            QVERIFY(output != nullptr);
            const QString shown = output->Lines().join(QLatin1Char('\n'));
            QVERIFY2(shown.contains(QStringLiteral("だいたい４分音符の")), qPrintable(shown));
        }
    }
};

QTEST_MAIN(SlowDeviceTest)
#include "slow_device_test.moc"
