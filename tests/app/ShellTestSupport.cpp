/*
 * Runs the program's start and stop cycle inside one test process. Start builds and initialises
 * the application object, Pump lets its events run, and Stop takes it down and resets the project
 * and undo manager, which outlive it and would otherwise carry over into the next test. TearDown
 * calls Stop too, so a test that leaves early is still cleaned up.
 */
#include "ShellTestSupport.h"

#include <QElapsedTimer>
#include <QSurfaceFormat>

#include "app/CModelDisplay.h"
#include "app/ProgramStrings.h"
#include "kernel/String.h"
#include "project/Project.h"
#include "project/UndoManager.h"

void ShellTest::TearDown() {
    Stop();
}

bool ShellTest::Start(StartupConfig config, const QStringList& files) {
    if (config.programFolder.isEmpty()) config.programFolder = QString::fromUtf8(OV_BIN_DIR);
    if (config.programName.isEmpty()) config.programName = "OVStudio";
    if (config.settingsFile.isEmpty()) config.settingsFile = QString::fromStdString(SettingsFile());
    // The object is kept even when InitInstance fails, so a test can still inspect it after a
    // false result.
    app = std::make_unique<COrvanaApp>(config);
    const bool ok = app->InitInstance(files);
    Pump();
    return ok;
}

void ShellTest::Stop() {
    // Makes a repeated Stop harmless, as when TearDown follows a test's own call.
    if (app == nullptr) return;
    // Nothing to save: the tests decide themselves what they save.
    TheProject().modified = 0;
    app->ExitInstance();
    app.reset();
    TheProject().NewDocument();
    TheUndoManager().Clear();
    Pump();
}

void ShellTest::Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    // The loop body comes first, so events are processed at least once even for 0 ms.
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < ms);
}

std::string ResText(uint16_t id) {
    RegisterProgramStrings();
    String text;
    return text.LoadResString(id) ? std::string(text.CStr()) : std::string();
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // Has to run before QApplication is constructed.
    CModelDisplay::PrepareApplication();
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
