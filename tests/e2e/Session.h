#pragma once

// The end-to-end session's driver: real input events on real widgets
// (menus clicked, fields typed, buttons pressed, modal dialogs answered from
// a timer), waits on conditions with a timeout each, a capture of the screen
// after every step, and checks that name what failed. The session reads
// state to check results; it never calls the project or the tools to make
// something happen.

#include <QImage>
#include <QPoint>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QWidget;
class QMenu;
class QComboBox;
class CMainFrame;
class CModelDisplay;

namespace e2e {

class Session {
  public:
    // artifacts: the folder of the captures; prefix numbers them per phase.
    Session(QString artifacts, QString prefix);

    // --- Steps and checks ---------------------------------------------------
    // Starts a step: its number and name go into the capture's file name and
    // every failure message until the next step.
    void Step(const QString& name);
    // Records a failed check (and saves the capture of the moment once per
    // step); returns ok so that a caller can stop early.
    bool Check(bool ok, const std::string& what);
    // Saves the screen as NN-step.png (NN-step-suffix.png with a suffix).
    void Capture(const QString& suffix = {});
    int Failures() const { return failures; }
    double StepSeconds() const;
    void Summary() const;

    // --- Waiting --------------------------------------------------------------
    // Runs events until cond holds; false (and a failed check naming what)
    // after timeoutMs.
    bool WaitFor(const std::function<bool()>& cond, int timeoutMs, const std::string& what);
    static void Pump(int ms);

    // --- Input ----------------------------------------------------------------
    // Clicks a menu-bar title and then an item of its menu, both by their
    // texts with mnemonics and without the shortcut ("&File", "&New Project").
    // Items inside sub-menus are reached with a path: {"&File", "Recent", "1 x"}.
    bool Menu(const QStringList& path);
    // The item texts of a menu-bar menu as it shows them (opened with a
    // click, closed with Escape), without their shortcuts.
    QStringList MenuItems(const QString& title);
    // Answers the next modal widget: handler runs from a timer once a modal
    // widget is active and returns true when it dealt with it. Fails the
    // step, rejects the dialog and captures when none shows in timeoutMs.
    void WhenModal(const std::function<bool(QWidget*)>& handler, int timeoutMs = 20000);
    // True when every registered modal handler has run.
    bool ModalsAnswered() const { return pendingModals == 0; }
    // A file dialog (widget form): types the folder and then the name into
    // the name field and clicks Open or Save.
    // With filterPrefix, first picks the "Files of type" entry starting so.
    static bool AnswerFileDialog(QWidget* modal, const QString& path, const QString& filterPrefix = {});
    // A message box: clicks the button with the text ("&Yes", "OK").
    static bool AnswerMessageBox(QWidget* modal, const QString& button, QString* text = nullptr);

    // Opens the combo box's list with a click and clicks the item.
    bool ChooseInCombo(QComboBox* combo, const QString& item);
    // A drag with the button from a to b in steps, on the widget.
    static void Drag(QWidget* widget, Qt::MouseButton button, QPoint a, QPoint b, int steps = 8,
                     Qt::KeyboardModifiers mods = {});

    // --- The screen -----------------------------------------------------------
    static QImage Screen();
    // The screen's pixel at a point of the widget.
    static QRgb PixelAt(QWidget* widget, QPoint local);
    // Waits until the display has painted a frame after now and the frame has
    // had time to reach the X server.
    bool WaitForFrame(CModelDisplay* display, const std::string& what);

  private:
    QString artifacts;
    QString prefix;
    int stepNumber = 0;
    QString stepName;
    bool capturedFailure = false;
    int failures = 0;
    int pendingModals = 0;
    qint64 unexpectedSince = 0;
    qint64 stepStart = 0;
    std::vector<std::pair<QString, double>> times;
};

// Colours.
bool Near(QRgb pixel, int r, int g, int b, int tolerance);
std::string Describe(QRgb pixel);

}  // namespace e2e
