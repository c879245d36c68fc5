#pragma once

// The application object: brings the program up (display, OpenGL and name
// checks, preferences, plug-ins, the main frame, the command line) and takes
// it down (preferences written once, plug-ins unloaded). Works over an
// existing QApplication, so the GUI tests can start it more than once in one
// process; RunOrvana is the program's main.

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "shell/HotKeyTable.h"

class CMainFrame;
class COrvanaDoc;
class LinkWindows;
class ProgramChannels;
class QtSettingsStore;
class QtUIServices;
class ShellViews;
class SettingsStore;

// Where start-up looks; every field has the running program's default.
struct StartupConfig {
    QString programFolder;  // empty: the running program's folder
    QString programName;    // empty: the running program's file name
    QString settingsFile;   // empty: the per-user store
    bool showMainWindow = true;
    // Started by a host application (--livelink): the main window stays
    // hidden and the user not in control until a link sends a model.
    bool liveLink = false;
    // Serve the local channel (hand-overs of a second start, live links).
    bool serveChannels = true;
};

class COrvanaApp : public QObject {
    Q_OBJECT
  public:
    explicit COrvanaApp(StartupConfig config = {});
    ~COrvanaApp() override;

    // The start-up sequence; false ends the program before the event loop.
    // files are the project paths given on the command line.
    bool InitInstance(const QStringList& files = {});
    // The shutdown sequence; returns the exit code.
    int ExitInstance();

    // Shows a web address or a local HTML file in the default browser.
    bool OpenInBrowser(const QString& target);
    // Shows a help page that lies beside the program ("Help/OVmanual.htm").
    bool OpenHelpFile(const QString& relativePath);
    // The maker's page with the given path (string 13312-13314).
    QString WebPage(uint16_t pathId) const;

    // Opens the paths in order and stops at the first that opens (drops).
    bool OpenFirstOf(const QStringList& paths);
    // Opens one project; false leaves the program with no project. With a
    // project open, a pending live link is asked about first (keep its
    // model or end it), then the save-modified question.
    bool OpenDocumentFile(const QString& path);
    // A path a second start handed over: the window comes to the front and
    // the path opens as one from the command line.
    void OpenHandedOver(const QString& path);

    // The recent-file list, newest first, at most four entries.
    QStringList RecentFiles() const { return recent; }
    void AddRecentFile(const QString& path);
    void RemoveRecentFile(const QString& path);

    CMainFrame* MainFrame() const { return frame.get(); }
    COrvanaDoc& Document() { return *document; }
    SettingsStore& Settings();
    // The process-wide shortcuts; read at start-up only when the preferences
    // were, written at exit only when the preferences were.
    HotKeyTable& HotKeys() { return hotKeys; }
    const StartupConfig& Config() const { return config; }
    QString ProgramFolder() const;

    // The running application object, null before one exists.
    static COrvanaApp* Get();

    // Start-up checks, also used by tests.
    static bool HasDisplayServer();
    // The name check: 1064 when name differs from string 2054 in more than
    // letter case.
    static void CheckProgramName(const QString& name);
    // Opens a hidden 64 x 64 window with an OpenGL context, applies the
    // window-format rules to the format it got and reads
    // GL_MAX_TEXTURE_SIZE; false when any step fails.
    static bool ProbeOpenGL(uint16_t& maxTextureSize);
    // Loads the plug-ins of the folder and of its "Plugins" sub-folder and
    // checks that image and geometry formats are there (1059, 1060).
    static bool LoadPluginsFrom(const QString& folder);

  private:
    void ReadRecentFiles();
    void WriteRecentFiles();

    StartupConfig config;
    HotKeyTable hotKeys;  // outlives the frame, its client
    std::unique_ptr<QtUIServices> ui;
    std::unique_ptr<QtSettingsStore> store;
    std::unique_ptr<ShellViews> views;
    std::unique_ptr<COrvanaDoc> document;
    std::unique_ptr<CMainFrame> frame;
    std::unique_ptr<LinkWindows> links;
    std::unique_ptr<ProgramChannels> channels;
    QStringList recent;
    bool started = false;
};

// The program: the display check before QApplication exists, then
// QApplication, InitInstance, the event loop and ExitInstance.
int RunOrvana(int argc, char** argv);
