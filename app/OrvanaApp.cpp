/*
 * Brings the program up, runs it and takes it down again. RunOrvana checks for a display and
 * offers a project to an already running program before it builds the QApplication; InitInstance
 * then goes from services, checks and settings to plug-ins, frame and command line, and
 * ExitInstance undoes this. The started flag links the two, since settings go back to the store
 * only once start-up got past the reading step. Projects named on the command line, dropped or
 * handed over by a second start end up in OpenDocumentFile, which also keeps the recent-file list.
 * Messages take their text from the string table with a built-in fallback and go through the
 * installed UI services, so these have to be in place first.
 */
#include "app/OrvanaApp.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QSurfaceFormat>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/AddedIds.h"
#include "app/CModelDisplay.h"
#include "app/LayersPanel.h"
#include "app/LinkDialogs.h"
#include "app/MainFrame.h"
#include "app/ModelWindow.h"
#include "app/OrvanaDoc.h"
#include "app/ProgramStrings.h"
#include "app/ShellViews.h"
#include "kernel/KernelHooks.h"
#include "kernel/MessageFormat.h"
#include "kernel/String.h"
#include "kernel/UIServices.h"
#include "mapping/LayerMapping.h"
#include "platform/DecoderMessages.h"
#include "platform/ProgramChannels.h"
#include "platform/QtSettingsStore.h"
#include "platform/QtUIServices.h"
#include "plugin/PluginInterface.h"
#include "plugin/host/LiveLinkHost.h"
#include "plugin/host/PluginHost.h"
#include "project/LinkZap.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "project/ProjectViews.h"
#include "project/UndoManager.h"
#include "render/PixelFormat.h"

// Last: Xlib defines macros that clash with Qt names.
#include <X11/Xlib.h>

namespace {

// Set by the constructor and cleared by the destructor of the object it points to, so with two
// objects alive the one built last is returned by Get.
COrvanaApp* gApp = nullptr;

// The fallback is used when LoadResString reports failure.
std::string Text(uint16_t id, const char* fallback) {
    String text;
    return text.LoadResString(id) ? std::string(text.CStr()) : std::string(fallback);
}

std::string ProgramTitle() {
    return Text(57344, "Orvana PRO");
}

// Needs UI services to be installed; InitInstance sees to that before its first check can fail.
void Message(uint16_t id, const char* fallback, uint16_t flags) {
    UI().MessageBox(Text(id, fallback), ProgramTitle(), flags);
}

// What the window format Qt gave looks like as a pixel format of the
// chooser's kind.
PixelFormatDesc DescribeFormat(const QSurfaceFormat& format) {
    PixelFormatDesc desc;
    desc.flags = kPFDrawToWindow | kPFSupportOpenGL;
    // Whatever is not explicitly single-buffered counts as double-buffered, including Qt's default
    // swap behaviour.
    if (format.swapBehavior() != QSurfaceFormat::SingleBuffer) desc.flags |= kPFDoubleBuffer;
    if (format.stereo()) desc.flags |= kPFStereo;
    desc.pixelType = kPFTypeRGBA;
    // Qt gives -1 for a size that was not specified. Counting it as 0 keeps it from lowering the
    // sum: 8, 8 and -1 make 16 bits, not 15.
    const int color = std::max(0, format.redBufferSize()) + std::max(0, format.greenBufferSize()) +
                      std::max(0, format.blueBufferSize());
    // The descriptor's fields are 8 bits wide; the limits here and below keep a size from wrapping
    // in the cast.
    desc.colorBits = static_cast<uint8_t>(std::min(color, 255));
    desc.alphaBits = static_cast<uint8_t>(std::clamp(format.alphaBufferSize(), 0, 255));
    desc.depthBits = static_cast<uint8_t>(std::clamp(format.depthBufferSize(), 0, 255));
    desc.stencilBits = static_cast<uint8_t>(std::clamp(format.stencilBufferSize(), 0, 255));
    return desc;
}

}  // namespace

// The document is made here and not in InitInstance, so Document() has an object to return as soon
// as the application object exists.
COrvanaApp::COrvanaApp(StartupConfig startup) : config(std::move(startup)) {
    gApp = this;
    document = std::make_unique<COrvanaDoc>();
    // A project saved under a name is one the user will want to open again.
    connect(document.get(), &COrvanaDoc::Saved, this,
            [this](const QString& path) { AddRecentFile(QFileInfo(path).absoluteFilePath()); });
}

// Runs the shutdown for a caller that did not. After ExitInstance both started and frame are
// clear, so it is not run a second time from here. The global pointers to views and ui are taken
// back before the members they point to are destroyed.
COrvanaApp::~COrvanaApp() {
    if (started || frame != nullptr) ExitInstance();
    frame.reset();
    if (views != nullptr) SetProjectViews(nullptr);
    // Services that someone else installed are left in place.
    if (ui != nullptr && GetUIServices() == ui.get()) SetUIServices(nullptr);
    if (gApp == this) gApp = nullptr;
}

COrvanaApp* COrvanaApp::Get() {
    return gApp;
}

QString COrvanaApp::ProgramFolder() const {
    return config.programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : config.programFolder;
}

// The store is created on first use, from the configured file or the per-user location, and then
// kept until the object goes.
SettingsStore& COrvanaApp::Settings() {
    if (store == nullptr) {
        store = config.settingsFile.isEmpty() ? std::make_unique<QtSettingsStore>()
                                              : std::make_unique<QtSettingsStore>(config.settingsFile);
    }
    return *store;
}

// Needs no QApplication, because RunOrvana asks before building one. A non-empty WAYLAND_DISPLAY
// is accepted as it stands, whereas an X display is opened and closed again to see that the server
// answers.
bool COrvanaApp::HasDisplayServer() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && *wayland != '\0') return true;
    const char* x = std::getenv("DISPLAY");
    if (x == nullptr || *x == '\0') return false;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
}

// Only warns; start-up goes on whatever the name is. With "OVStudio" expected, "ovstudio" passes
// and "OVStudio2" brings the message.
void COrvanaApp::CheckProgramName(const QString& name) {
    const QString expected = QString::fromStdString(Text(2054, "OVStudio"));
    if (name.compare(expected, Qt::CaseInsensitive) == 0) return;
    const std::string text = FormatMessageText(Text(1064, ""), {expected.toStdString(), name.toStdString()});
    UI().MessageBox(text, ProgramTitle(), kDlgOK | kDlgIconExclamation);
}

// maxTextureSize is written only on success. The context is declared after the window and so is
// destroyed before it.
bool COrvanaApp::ProbeOpenGL(uint16_t& maxTextureSize) {
    QWindow window;
    window.setSurfaceType(QSurface::OpenGLSurface);
    window.setFlags(Qt::Popup);
    window.setGeometry(10, 10, 64, 64);
    QSurfaceFormat requested;
    requested.setRenderableType(QSurfaceFormat::OpenGL);
    requested.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    requested.setRedBufferSize(8);
    requested.setGreenBufferSize(8);
    requested.setBlueBufferSize(8);
    // Qt treats these sizes as wishes, so the format judged below is the one the context reports,
    // not this request.
    requested.setDepthBufferSize(32);
    window.setFormat(requested);
    // create() makes the native window without showing it; a context can be made current only on a
    // surface that has one.
    window.create();
    if (window.handle() == nullptr) return false;

    QOpenGLContext context;
    context.setFormat(requested);
    if (!context.create()) return false;
    // Qt lists no window formats: the chooser's rules judge the one it gave.
    const std::vector<PixelFormatDesc> offered = {DescribeFormat(context.format())};
    // The list has a single entry, so the result says whether that format is acceptable; 0 means
    // no match.
    if (ChoosePixelFormat(offered, WindowFormatRequest()) == 0) return false;
    if (!context.makeCurrent(&window)) return false;
    GLint size = 0;
    context.functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    context.doneCurrent();
    if (size <= 0) return false;
    // The cap keeps the value within 16 bits: a driver reporting 65536 would otherwise wrap to 0.
    maxTextureSize = static_cast<uint16_t>(std::min<GLint>(size, 32768));
    return true;
}

bool COrvanaApp::LoadPluginsFrom(const QString& folder) {
    PluginHost& host = PluginHost::Get();
    QString base = folder;
    // Each folder's live links after its format plug-ins.
    host.LoadPlugins(String(base.toUtf8().constData()));
    LiveLinkHost::Get().LoadLiveLinks(String(base.toUtf8().constData()));
    // Adds the slash only where it is missing, so "/opt/app" and "/opt/app/" lead to the same
    // sub-folder.
    if (!base.endsWith('/')) base += '/';
    base += QString::fromStdString(Text(2056, "Plugins"));
    host.LoadPlugins(String(base.toUtf8().constData()));
    LiveLinkHost::Get().LoadLiveLinks(String(base.toUtf8().constData()));
    // Counted after both folders were loaded, so the formats may come from either. Images need a
    // reader as well as a colour writer.
    if (host.CountImageReaders() == 0 || host.CountImageWriters(kImgColor) == 0) {
        Message(1059, "No image format plug-ins could be found.", kDlgOK | kDlgIconStop);
        return false;
    }
    if (host.CountGeomImporters() == 0) {
        Message(1060, "No geometry format plug-ins could be found.", kDlgOK | kDlgIconStop);
        return false;
    }
    return true;
}

// The order matters: strings and UI services come before anything that can show a message, and
// plug-ins before the frame and the files. On false the caller still has to run ExitInstance or
// destroy the object.
bool COrvanaApp::InitInstance(const QStringList& files) {
    RegisterProgramStrings();
    // When services are already installed, ui stays null, and the later SetMainWindow calls are
    // skipped for that reason.
    if (GetUIServices() == nullptr) {
        ui = std::make_unique<QtUIServices>();
        SetUIServices(ui.get());
    }
    InstallMappingEngine();
    views = std::make_unique<ShellViews>();
    SetProjectViews(views.get());
    TheUndoManager().Install();
    ReadRecentFiles();

    const QString name = config.programName.isEmpty()
                             ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                             : config.programName;
    CheckProgramName(name);

    // The display: 8 bits per pixel at least, then OpenGL.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        Message(1030, "Orvana PRO requires a raster display in order to run.", kDlgOK | kDlgIconStop);
        return false;
    }
    if (screen->depth() < 8) {
        Message(1029, "Orvana PRO requires at least a 256 color display mode in order to run.",
                kDlgOK | kDlgIconStop);
        return false;
    }
    uint16_t maxTexture = 0;
    if (!ProbeOpenGL(maxTexture)) {
        Message(1032, "Orvana PRO was unable to verify the required OpenGL attributes of your display.",
                kDlgOK | kDlgIconStop);
        return false;
    }
    Preferences::SetGLMaxTextureSize(maxTexture);

    // The hot keys are read only after the preferences were; either failing
    // shows the message once.
    const bool preferencesRead = ThePreferences().ReadPreferences(Settings());
    const bool hotKeysRead = preferencesRead && hotKeys.ReadHotKeys(Settings());
    if (!preferencesRead || !hotKeysRead) {
        Message(1056, "Not all preferences could be read from the system registry.",
                kDlgOK | kDlgIconExclamation);
    }
    // Set before the plug-ins load, so a start that fails for lack of formats still writes its
    // settings in ExitInstance.
    started = true;
    if (!LoadPluginsFrom(ProgramFolder())) return false;

    frame = std::make_unique<CMainFrame>(*this);
    // The views and the UI services keep a plain pointer to the frame; ExitInstance sets both to
    // null before it destroys the frame.
    views->SetFrame(frame.get());
    if (ui != nullptr) ui->SetMainWindow(frame.get());
    frame->RestorePlacement();
    links = std::make_unique<LinkWindows>(*this);
    LiveLinkHost::Get().SetUserInControl(!config.liveLink);
    // Comes after the frame and the links exist, because a path handed over is opened in that
    // frame.
    if (config.serveChannels) {
        channels = std::make_unique<ProgramChannels>(LiveLinkHost::Get(), [this](const std::string& path) {
            OpenHandedOver(QString::fromStdString(path));
        });
    }

    // The command line: a project that fails to open leaves the program up
    // with no project.
    for (const QString& file : files) {
        // The first file that opens ends the loop: if the first of three fails and the second
        // opens, the third is not tried.
        if (OpenDocumentFile(file)) break;
    }
    TheUndoManager().memoryLimit = UndoManager::SystemMemoryLimit();
    // A live-link start keeps the window hidden even with showMainWindow set; OpenHandedOver is
    // one way it gets shown.
    if (config.showMainWindow && !config.liveLink) {
        frame->show();
    }
    return true;
}

// Also serves a start that stopped half-way, hence the tests for frame and started. Plug-ins are
// unloaded last, after the frame and the link windows are gone.
int COrvanaApp::ExitInstance() {
    // No hand-overs or conversations once the window is going; a link still
    // pending is answered and ended.
    channels.reset();
    LiveLinkHost::Get().EndLink(LiveLinkHost::kAnswerPending);
    if (frame != nullptr) {
        views->SetFrame(nullptr);
        if (ui != nullptr) ui->SetMainWindow(nullptr);
        frame.reset();
    }
    // Preferences are written back only when start-up read them: a start
    // that stopped earlier leaves the stored ones as they were.
    if (started) {
        // Cleared first, so a further call, such as the destructor's, does not write again.
        started = false;
        bool written = ThePreferences().WritePreferences(Settings());
        // The hot keys follow only preferences that were written.
        if (written) written = hotKeys.WriteHotKeys(Settings());
        WriteRecentFiles();
        // Sync stands on the left of the && so that it runs even after a failed write; whatever
        // was stored still gets flushed.
        if (store != nullptr) written = store->Sync() && written;
        if (!written) {
            Message(1057, "Not all preferences could be written to the system registry.",
                    kDlgOK | kDlgIconExclamation);
        }
    }
    links.reset();
    LiveLinkHost::Get().UnloadLiveLinks();
    PluginHost::Get().UnloadPlugins();
    return 0;
}

// The path is made absolute so that a recent-file entry does not depend on the working directory
// of this run.
bool COrvanaApp::OpenDocumentFile(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Read before OpenDocument, which changes the open state; the steps below need to know how
    // things stood at the start.
    const bool replacing = document->IsOpen();
    bool keep = false;
    // Stopping here leaves the open project and the recent-file list untouched.
    if (replacing && !ReplaceProjectQuestions(keep)) return false;
    // The second argument is whether to ask about saving: with a project open the questions were
    // put just above, so it is false.
    const bool opened = document->OpenDocument(absolute, !replacing);
    if (replacing) AfterReplaceProject(keep, false, opened);
    if (!opened) {
        RemoveRecentFile(absolute);
        return false;
    }
    AddRecentFile(absolute);
    if (frame != nullptr) {
        frame->ApplyWindowLayout();
        // The reopened project starts on its top layer: the panel shows its
        // settings and the model windows map with it (their layer is not
        // stored).
        frame->LayersPanel()->SelectTopLayer();
    }
    return true;
}

void COrvanaApp::OpenHandedOver(const QString& path) {
    if (frame != nullptr) {
        // A minimised window has to be restored first, as show() alone leaves it minimised. show()
        // is also needed for a window still hidden by a live-link start.
        if (frame->isMinimized()) frame->showNormal();
        frame->show();
        frame->raise();
        frame->activateWindow();
    }
    OpenDocumentFile(path);
}

bool COrvanaApp::OpenFirstOf(const QStringList& paths) {
    for (const QString& path : paths) {
        if (OpenDocumentFile(path)) return true;
    }
    return false;
}

// --- Recent files ---------------------------------------------------------

namespace {

// Opens the list's settings directly through QSettings. The caller owns the object, and destroying
// it writes pending changes out.
std::unique_ptr<QSettings> RecentStore(const StartupConfig& config) {
    if (config.settingsFile.isEmpty()) {
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                           QString::fromUtf8(QtSettingsStore::kOrganization),
                                           QString::fromUtf8(QtSettingsStore::kApplication));
    }
    return std::make_unique<QSettings>(config.settingsFile, QSettings::NativeFormat);
}

}  // namespace

void COrvanaApp::ReadRecentFiles() {
    recent.clear();
    auto settings = RecentStore(config);
    for (uint32_t i = 1; i <= kRecentFileCount; ++i) {
        const QString file = settings->value(QString("Recent File List/File%1").arg(i)).toString();
        // Gaps and repeats are dropped: slots holding a, nothing, a, b give the list a, b.
        if (!file.isEmpty() && !recent.contains(file)) recent.append(file);
    }
}

void COrvanaApp::WriteRecentFiles() {
    auto settings = RecentStore(config);
    for (uint32_t i = 1; i <= kRecentFileCount; ++i) {
        const QString key = QString("Recent File List/File%1").arg(i);
        if (static_cast<int>(i) <= recent.size()) {
            settings->setValue(key, recent[static_cast<int>(i) - 1]);
        } else {
            // Slots past the end of the list are removed, or entries from an earlier, longer list
            // would come back at the next start.
            settings->remove(key);
        }
    }
}

// Removing before prepending moves a known path to the front instead of listing it twice: with a,
// b, c, d, adding c gives c, a, b, d, and adding e to the first list drops d. Paths are compared
// as plain text, so callers pass absolute ones.
void COrvanaApp::AddRecentFile(const QString& path) {
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > static_cast<int>(kRecentFileCount)) recent.removeLast();
}

void COrvanaApp::RemoveRecentFile(const QString& path) {
    recent.removeAll(path);
}

// --- Browser and help -------------------------------------------------------

QString COrvanaApp::WebPage(uint16_t pathId) const {
    const QString fallbackHost =
        QString::fromStdString(Text(AddedIds::kShellDefaultWebHost, "https://tolvik.example"));
    auto settings = RecentStore(config);
    QString host = settings->value("Web/Host", fallbackHost).toString();
    // value() gives its default only when the key is absent; a key stored with an empty value is
    // caught here.
    if (host.isEmpty()) host = fallbackHost;
    while (host.endsWith('/')) host.chop(1);
    // The host has lost its trailing slashes, so "host//" with the path "/" gives "host/".
    return host + QString::fromStdString(Text(pathId, "/"));
}

bool COrvanaApp::OpenInBrowser(const QString& target) {
    // The default browser is whatever handles HTML pages.
    QProcess query;
    query.start("xdg-mime", {"query", "default", "text/html"});
    // Waits up to five seconds, blocking the caller. A missing tool, a timeout, a crash and an
    // error code all count as no answer.
    const bool answered =
        query.waitForFinished(5000) && query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0;
    // The query can succeed and print nothing, which means that no handler is set for HTML.
    if (!answered || query.readAllStandardOutput().trimmed().isEmpty()) {
        Message(1065, "Unable to locate default browser.", kDlgOK | kDlgIconExclamation);
        return false;
    }
    // An absolute path becomes a file URL through fromLocalFile, so characters such as # stay part
    // of the file name; anything else is parsed as an address.
    const QUrl url = QFileInfo(target).isAbsolute() && !target.contains("://") ? QUrl::fromLocalFile(target)
                                                                               : QUrl(target);
    if (!QDesktopServices::openUrl(url)) {
        Message(1066, "Unable to launch default browser.", kDlgOK | kDlgIconExclamation);
        return false;
    }
    return true;
}

bool COrvanaApp::OpenHelpFile(const QString& relativePath) {
    QString folder = ProgramFolder();
    if (!folder.endsWith('/')) folder += '/';
    const QString full = folder + relativePath;
    // Tested first so that a missing page is reported as missing help and not as a browser
    // problem.
    if (!QFileInfo::exists(full)) {
        Message(1068, "Unable to locate help files.", kDlgOK | kDlgIconExclamation);
        return false;
    }
    return OpenInBrowser(full);
}

// --- The program ------------------------------------------------------------

int RunOrvana(int argc, char** argv) {
    if (!COrvanaApp::HasDisplayServer()) {
        // InitInstance has not run at this point, so the strings are registered here; without a
        // display the text can only go to stderr.
        RegisterProgramStrings();
        std::fprintf(stderr, "%s: %s\n", ProgramTitle().c_str(),
                     Text(1030, "Orvana PRO requires a raster display in order to run.").c_str());
        return 1;
    }
    // A second start with a project hands it to the program already running
    // for this user and ends; without an answer it starts normally.
    StartupConfig config;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The switch is recognised at any position, and each other argument is taken as a project
        // path.
        if (arg == "--livelink") {
            config.liveLink = true;
        } else {
            paths.push_back(arg);
        }
    }
    // Only the first path is handed over. This comes before QApplication, so a start that hands
    // off ends without building any of the interface.
    if (!config.liveLink && !paths.empty() && ProgramChannels::HandOff(paths.front())) return 0;
    CModelDisplay::PrepareApplication();
    QApplication application(argc, argv);
    // The image decoders' own complaints stay off stderr; each file gets
    // one message of ours.
    InstallDecoderMessageFilter();
    QApplication::setOrganizationName(QString::fromUtf8(QtSettingsStore::kOrganization));
    QApplication::setApplicationName(QString::fromUtf8(QtSettingsStore::kApplication));
    QStringList files;
    for (const std::string& p : paths) files.append(QString::fromStdString(p));
    int code = 1;
    {
        // The block ends the application object while the QApplication still exists, which its
        // widgets need.
        COrvanaApp app(config);
        if (app.InitInstance(files)) {
            code = QApplication::exec();
            const int exitCode = app.ExitInstance();
            // An error code from the event loop takes precedence over the one from the shutdown.
            if (code == 0) code = exitCode;
        } else {
            // Releases what the failed start had already set up, such as loaded plug-ins.
            app.ExitInstance();
            code = 1;
        }
    }
    return code;
}
