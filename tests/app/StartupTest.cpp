/*
 * Checks how the program starts, refuses to start and reports trouble. Failures that need a
 * different environment run in a child process, since the display and OpenGL settings have to be
 * in place before QApplication exists. The other tests use the fixture and queue an answer before
 * the step that will prompt, then compare the recorded prompt with the string table. Tests that
 * start the program several times clear the prompts and call Stop in between.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <filesystem>

#include "ShellTestSupport.h"
#include "app/MainFrame.h"
#include "app/OrvanaDoc.h"
#include "kernel/UIServices.h"
#include "project/Project.h"

namespace {

QString BinFile(const char* name) {
    return QString::fromUtf8(OV_BIN_DIR) + "/" + name;
}

// Runs a program with extra environment settings (an empty value removes the
// variable); returns its exit code, and its stderr followed by its stdout.
int RunProgram(const QString& program, const QStringList& args, const QStringList& env, QString& errors) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : env) {
        const QString name = entry.section('=', 0, 0);
        // Takes everything after the first '=', so a value may contain that sign: "A=b=c" gives
        // the name A and the value "b=c".
        const QString value = entry.section('=', 1);
        if (value.isEmpty()) {
            environment.remove(name);
        } else {
            environment.insert(name, value);
        }
    }
    process.setProcessEnvironment(environment);
    process.start(program, args);
    // After 60 seconds the child is killed and -1 returned, with errors left as the caller passed
    // it.
    if (!process.waitForFinished(60000)) {
        process.kill();
        return -1;
    }
    errors = QString::fromUtf8(process.readAllStandardError()) +
             QString::fromUtf8(process.readAllStandardOutput());
    // A crash gives -1 like a timeout, so callers can tell both from an ordinary exit code.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace

TEST(StartupProcessTest, NoDisplayEndsWithMessage1030AndAnErrorCode) {
    QString errors;
    // Both variables are removed, so Qt finds neither an X11 nor a Wayland display to connect to.
    const int code = RunProgram(BinFile("OVStudio"), {}, {"DISPLAY=", "WAYLAND_DISPLAY="}, errors);
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1) << "the program did not end by itself";
    EXPECT_TRUE(errors.contains(QString::fromStdString(ResText(1030)))) << errors.toStdString();
}

// Runs in a child process started by the test below, where Qt's X11 OpenGL
// integration is switched off before QApplication exists.
TEST_F(ShellTest, ChildNoOpenGLEndsWithMessage1032) {
    // In an ordinary run of the whole suite the variable is not "none", and the test skips itself.
    if (qEnvironmentVariable("QT_XCB_GL_INTEGRATION") != "none") GTEST_SKIP() << "run by NoOpenGLEndsStartup";
    // The message comes up during Start, so its answer must be queued beforehand.
    ui->AnswerMessage(kDlgResultOK);
    EXPECT_FALSE(Start());
    ASSERT_EQ(ui->Prompts().size(), 1u);
    EXPECT_EQ(ui->Prompts()[0].text, ResText(1032));
    EXPECT_EQ(ui->Prompts()[0].flags, kDlgOK | kDlgIconStop);
    EXPECT_EQ(app->MainFrame(), nullptr);
}

TEST(StartupProcessTest, NoOpenGLEndsStartup) {
    QString errors;
    // The path of this very test program: it runs itself again, filtered down to the one child
    // test.
    const QString self = QCoreApplication::applicationFilePath();
    const int code = RunProgram(self, {"--gtest_filter=ShellTest.ChildNoOpenGLEndsWithMessage1032"},
                                {"QT_XCB_GL_INTEGRATION=none"}, errors);
    // A skipped test also ends with code 0, so the code alone is not enough and the child's report
    // is searched as well.
    EXPECT_EQ(code, 0) << errors.toStdString();
    // The child ran the check rather than skipping it.
    EXPECT_TRUE(errors.contains("[  PASSED  ] 1 test")) << errors.toStdString();
    EXPECT_FALSE(errors.contains("SKIPPED")) << errors.toStdString();
}

TEST_F(ShellTest, StartsChecksNamesAndKeepsRunning) {
    struct Case {
        const char* name;
        bool warns;
    };
    // Upper and lower case do not matter, but an added extension does: "OVSTUDIO" passes silently,
    // "OVStudio.bin" gives the warning. The warning does not end the start; the frame is expected
    // in all five cases.
    for (const Case& c : {Case{"OVStudio", false}, Case{"OVSTUDIO", false}, Case{"ovstudio", false},
                          Case{"Orvana", true}, Case{"OVStudio.bin", true}}) {
        SCOPED_TRACE(c.name);
        if (c.warns) ui->AnswerMessage(kDlgResultOK);
        StartupConfig config;
        config.programName = c.name;
        ASSERT_TRUE(Start(config));
        ASSERT_NE(app->MainFrame(), nullptr);
        EXPECT_TRUE(app->MainFrame()->isVisible());
        if (c.warns) {
            ASSERT_EQ(ui->Prompts().size(), 1u);
            EXPECT_NE(ui->Prompts()[0].text.find(std::string("\"OVStudio\" to \"") + c.name + "\""),
                      std::string::npos)
                << ui->Prompts()[0].text;
            EXPECT_EQ(ui->Prompts()[0].flags, kDlgOK | kDlgIconExclamation);
        } else {
            EXPECT_TRUE(ui->Prompts().empty());
        }
        // The scripted UI is shared by the rounds, so without this the next round would count the
        // old prompt too.
        ui->ClearPrompts();
        Stop();
    }
}

TEST_F(ShellTest, MissingPlugInsEndStartup) {
    namespace fs = std::filesystem;
    struct Case {
        std::vector<const char*> plugins;
        uint16_t message;
    };
    // Image formats are checked first, then geometry formats; a library in
    // the Plugins sub-folder counts as well as one beside the program.
    for (const Case& c : {Case{{}, 1059}, Case{{"quillo.so"}, 1059}, Case{{"imagefmt.so"}, 1060}}) {
        SCOPED_TRACE(c.plugins.empty() ? "no plug-ins" : c.plugins.front());
        // A new folder for each round, so plug-ins copied for an earlier case are not found again.
        testutil::TempDir folder;
        fs::create_directories(folder.File("Plugins"));
        for (const char* plugin : c.plugins) {
            fs::copy_file(std::string(OV_PLUGIN_DIR) + "/" + plugin,
                          folder.File(std::string("Plugins/") + plugin));
        }
        ui->AnswerMessage(kDlgResultOK);
        StartupConfig config;
        config.programFolder = QString::fromStdString(folder.path);
        EXPECT_FALSE(Start(config));
        ASSERT_EQ(ui->Prompts().size(), 1u);
        EXPECT_EQ(ui->Prompts()[0].text, ResText(c.message));
        EXPECT_EQ(ui->Prompts()[0].flags, kDlgOK | kDlgIconStop);
        EXPECT_EQ(app->MainFrame(), nullptr);
        ui->ClearPrompts();
        Stop();
    }
}

TEST_F(ShellTest, DamagedProjectOnTheCommandLineLeavesTheProgramRunning) {
    const std::string damaged = temp.File("damaged.ovp");
    {
        // The file is closed at the end of this block, before the program opens it.
        QFile file(QString::fromStdString(damaged));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is no project file at all, only text");
    }
    ui->AnswerMessage(kDlgResultOK);
    // Start succeeds although the file cannot be loaded: a bad document costs one message, not the
    // session.
    ASSERT_TRUE(Start({}, {QString::fromStdString(damaged)}));
    ASSERT_EQ(ui->Prompts().size(), 1u);
    EXPECT_NE(ui->Prompts()[0].text.find("damaged.ovp"), std::string::npos) << ui->Prompts()[0].text;
    ASSERT_NE(app->MainFrame(), nullptr);
    EXPECT_TRUE(app->MainFrame()->isVisible());
    // The failed file leaves no trace: no open document, the menu for no project, and no entry in
    // the recent files.
    EXPECT_FALSE(app->Document().IsOpen());
    EXPECT_EQ(app->MainFrame()->MenuResourceShown(), kNoProjectMenu);
    EXPECT_TRUE(app->RecentFiles().isEmpty());
}

TEST_F(ShellTest, SettingsThatCannotBeWrittenGiveOneMessageAtExit) {
    // The settings file would lie below a regular file: nothing can be
    // written there (whoever runs the test).
    {
        QFile blocker(QString::fromStdString(temp.File("blocker")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    StartupConfig config;
    config.settingsFile = QString::fromStdString(temp.File("blocker/settings.conf"));
    ASSERT_TRUE(Start(config));
    // The bad settings path causes no message at startup; it comes up when the settings are
    // written at exit.
    EXPECT_TRUE(ui->Prompts().empty());
    ui->AnswerMessage(kDlgResultOK);
    // Called directly instead of through Stop, which would destroy the application object needed
    // for the second exit. TearDown then calls ExitInstance a third time, so repeated exits have
    // to be tolerated.
    app->ExitInstance();
    ASSERT_EQ(ui->Prompts().size(), 1u);
    EXPECT_EQ(ui->Prompts()[0].text, ResText(1057));
    EXPECT_EQ(ui->Prompts()[0].flags, kDlgOK | kDlgIconExclamation);
    // A second exit writes nothing and says nothing.
    app->ExitInstance();
    EXPECT_EQ(ui->Prompts().size(), 1u);
}

TEST_F(ShellTest, HelpAndBrowserFailuresAreReported) {
    ASSERT_TRUE(Start());
    // The help pages are installed beside the program.
    EXPECT_TRUE(
        QFileInfo::exists(QString::fromUtf8(OV_BIN_DIR) + "/" + QString::fromStdString(ResText(13315))));
    EXPECT_TRUE(
        QFileInfo::exists(QString::fromUtf8(OV_BIN_DIR) + "/" + QString::fromStdString(ResText(13316))));
    EXPECT_EQ(app->WebPage(13313).toStdString(), "https://tolvik.example/products/orvana/");
    Stop();

    // A program folder without help pages.
    testutil::TempDir folder;
    // Both plug-ins are copied so that startup passes its checks and just the help pages are
    // absent.
    std::filesystem::create_directories(folder.File("Plugins"));
    for (const char* plugin : {"imagefmt.so", "quillo.so"}) {
        std::filesystem::copy_file(std::string(OV_PLUGIN_DIR) + "/" + plugin,
                                   folder.File(std::string("Plugins/") + plugin));
    }
    StartupConfig config;
    config.programFolder = QString::fromStdString(folder.path);
    ASSERT_TRUE(Start(config));
    ui->AnswerMessage(kDlgResultOK);
    EXPECT_FALSE(app->OpenHelpFile("Help/OVmanual.htm"));
    ASSERT_EQ(ui->Prompts().size(), 1u);
    EXPECT_EQ(ui->Prompts()[0].text, ResText(1068));
    EXPECT_EQ(ui->Prompts()[0].flags, kDlgOK | kDlgIconExclamation);
    ui->ClearPrompts();

    // No way to ask for the default browser: 1065, and nothing is started.
    const QByteArray path = qgetenv("PATH");
    // The folder holds nothing but Plugins, so no helper program can be found by name through
    // PATH.
    qputenv("PATH", folder.path.c_str());
    ui->AnswerMessage(kDlgResultOK);
    EXPECT_FALSE(app->OpenInBrowser(app->WebPage(13312)));
    // Restored before the assertions, because a failing ASSERT returns at once and would leave the
    // changed PATH to later tests in this process.
    qputenv("PATH", path);
    ASSERT_EQ(ui->Prompts().size(), 1u);
    EXPECT_EQ(ui->Prompts()[0].text, ResText(1065));
}
