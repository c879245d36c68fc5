/*
 * Drives a running Qt application the way a user does, with simulated clicks, keys and drags, and
 * judges the outcome by widget state and screen pixels. A run is cut into named steps; failures
 * from the helpers end up in one counter, are tagged with the current step, and are printed with
 * the step times at the end. Waiting is done by polling while events are processed, so the
 * application keeps running on the same thread. Modal dialogs block the call that opens them, so
 * their answer is queued beforehand and given from a timer, while a second timer closes dialogs no
 * answer was queued for.
 */
#include "Session.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdio>

#include "app/CModelDisplay.h"
#include "app/MainFrame.h"

namespace e2e {

namespace {

// Menu texts may carry the shortcut after a tab: "Open\tCtrl+O" gives "Open". A mnemonic ampersand
// is kept, so callers have to spell it as the action does.
QString Plain(QString text) {
    return text.section('\t', 0, 0);
}

QAction* FindAction(const QList<QAction*>& actions, const QString& text) {
    for (QAction* a : actions) {
        if (!a->isSeparator() && Plain(a->text()) == text) return a;
    }
    return nullptr;
}

// Hidden main windows are passed over; null when none is visible yet.
QMainWindow* MainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* frame = qobject_cast<QMainWindow*>(w); frame != nullptr && frame->isVisible()) return frame;
    }
    return nullptr;
}

}  // namespace

Session::Session(QString artifacts, QString prefix)
    : artifacts(std::move(artifacts)), prefix(std::move(prefix)) {
    QDir().mkpath(this->artifacts);
    // A dialog nobody expected fails the step (with its text and a capture)
    // and is closed, so that the session goes on instead of hanging.
    auto* watchdog = new QTimer;
    watchdog->setInterval(250);
    // Runs from a timer because a modal dialog's own event loop still delivers timeouts, even
    // while the code that opened the dialog is blocked.
    QObject::connect(watchdog, &QTimer::timeout, [this] {
        QWidget* modal = QApplication::activeModalWidget();
        // A queued answer counts as expecting a dialog, so the clock is reset and the dialog is
        // left to the handler from WhenModal.
        if (modal == nullptr || pendingModals > 0) {
            unexpectedSince = 0;
            return;
        }
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (unexpectedSince == 0) unexpectedSince = now;
        // The dialog gets 3 seconds to go away by itself. First seen at 10000 ms, it is reported
        // on the first tick at or after 13000 ms.
        if (now - unexpectedSince < 3000) return;
        // Starting the clock afresh means a dialog that survives the closing below is reported
        // again 3 seconds later, not on the next tick.
        unexpectedSince = 0;
        QString text = modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) text += ": " + box->text();
        Check(false, "an unexpected dialog: " + text.toStdString());
        // A message box is left through its escape button, so the application sees a real button
        // as the answer; a box without one is rejected like other dialogs.
        if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr && box->escapeButton() != nullptr) {
            box->escapeButton()->click();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        }
    });
    watchdog->start();
}

void Session::Step(const QString& name) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A step's time is known only when the next one starts. The same clock reading ends one and
    // starts the other: 10000 to 12500 ms is recorded as 2.5 s.
    if (stepNumber > 0) times.emplace_back(stepName, (now - stepStart) / 1000.0);
    ++stepNumber;
    stepName = name;
    stepStart = now;
    // Allows one failure capture again, for the new step.
    capturedFailure = false;
    std::printf("[%s %02d] %s\n", prefix.toUtf8().constData(), stepNumber, name.toUtf8().constData());
    std::fflush(stdout);
}

double Session::StepSeconds() const {
    return (QDateTime::currentMSecsSinceEpoch() - stepStart) / 1000.0;
}

void Session::Summary() const {
    std::printf("[%s] step times (s):", prefix.toUtf8().constData());
    for (const auto& [name, seconds] : times) std::printf(" %s=%.2f", name.toUtf8().constData(), seconds);
    // The last step has no successor to record its time, so it is measured here, up to now.
    if (stepNumber > 0) std::printf(" %s=%.2f", stepName.toUtf8().constData(), StepSeconds());
    std::printf("\n");
    std::printf("[%s] %d failed check(s)\n", prefix.toUtf8().constData(), failures);
    std::fflush(stdout);
}

// Passes ok through, so callers can test and leave in one line. Every failure is counted and
// printed, but only the first in a step takes a screenshot, since later ones often follow from it.
bool Session::Check(bool ok, const std::string& what) {
    if (ok) return true;
    ++failures;
    std::fprintf(stderr, "FAILED [%s %02d %s]: %s\n", prefix.toUtf8().constData(), stepNumber,
                 stepName.toUtf8().constData(), what.c_str());
    if (!capturedFailure) {
        capturedFailure = true;
        // The step number is padded to two digits, so step 3 gives "-03-" and the captures sort in
        // step order.
        const QString file = QString("%1/%2-%3-%4-FAILED.png")
                                 .arg(artifacts, prefix)
                                 .arg(stepNumber, 2, 10, QChar('0'))
                                 .arg(stepName);
        Screen().save(file);
        std::fprintf(stderr, "  capture: %s\n", file.toUtf8().constData());
    }
    return false;
}

void Session::Capture(const QString& suffix) {
    const QString name = suffix.isEmpty() ? stepName : stepName + "-" + suffix;
    const QString file =
        QString("%1/%2-%3-%4.png").arg(artifacts, prefix).arg(stepNumber, 2, 10, QChar('0')).arg(name);
    Screen().save(file);
}

// Processes events at least once, even for 0 ms.
void Session::Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < ms);
}

// The condition is tested before the clock, so one that already holds succeeds at once without
// processing events. A timeout is reported through Check, so callers need only pass the false on.
bool Session::WaitFor(const std::function<bool()>& cond, int timeoutMs, const std::string& what) {
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        if (timer.elapsed() > timeoutMs) return Check(false, "timed out waiting for " + what);
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

// Walks the path by clicking: the first entry is a menu bar title, entries with a menu of their
// own open it, and others are triggered. The path must not be empty; a single entry just opens its
// menu. If the last click opens a modal dialog, this call does not return until that is closed, so
// call WhenModal first.
bool Session::Menu(const QStringList& path) {
    QMainWindow* frame = MainWindow();
    if (!Check(frame != nullptr, "a main window is shown")) return false;
    QMenuBar* bar = frame->menuBar();
    QAction* title = FindAction(bar->actions(), path.front());
    if (!Check(title != nullptr && title->menu() != nullptr,
               "menu bar has \"" + path.front().toStdString() + "\""))
        return false;
    QMenu* menu = title->menu();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
    if (!WaitFor([menu] { return menu->isVisible(); }, 5000, "menu " + path.front().toStdString()))
        return false;
    for (int i = 1; i < path.size(); ++i) {
        QAction* item = FindAction(menu->actions(), path[i]);
        if (!Check(item != nullptr, "menu item \"" + path[i].toStdString() + "\"")) {
            menu->close();
            return false;
        }
        if (!Check(item->isEnabled(), "menu item \"" + path[i].toStdString() + "\" is enabled")) {
            menu->close();
            return false;
        }
        const QPoint at = menu->actionGeometry(item).center();
        if (item->menu() != nullptr) {
            QMenu* sub = item->menu();
            QTest::mouseMove(menu, at);
            QTest::mouseClick(menu, Qt::LeftButton, {}, at);
            if (!WaitFor([sub] { return sub->isVisible(); }, 5000, "sub-menu " + path[i].toStdString()))
                return false;
            // The next path entry is looked up in the menu just opened.
            menu = sub;
        } else {
            QTest::mouseMove(menu, at);
            QTest::mouseClick(menu, Qt::LeftButton, {}, at);
        }
    }
    return true;
}

// A missing window or menu gives an empty list without failing a check; only a menu that does not
// open or close in time does that.
QStringList Session::MenuItems(const QString& title) {
    QStringList out;
    QMainWindow* frame = MainWindow();
    if (frame == nullptr) return out;
    QMenuBar* bar = frame->menuBar();
    QAction* action = FindAction(bar->actions(), title);
    if (action == nullptr || action->menu() == nullptr) return out;
    QMenu* menu = action->menu();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(action).center());
    if (!WaitFor([menu] { return menu->isVisible(); }, 5000, "menu " + title.toStdString())) return out;
    for (QAction* item : menu->actions())
        if (!item->isSeparator()) out << Plain(item->text());
    // The open popup would take the next click, so it is closed and the closing awaited.
    QTest::keyClick(menu, Qt::Key_Escape);
    WaitFor([menu] { return !menu->isVisible(); }, 5000, "menu " + title.toStdString() + " closed");
    return out;
}

// Returns at once; the handler is polled every 30 ms once a modal widget is visible. It returns
// false for "not yet" or "not my dialog" and is then called again, so it must bear being repeated.
void Session::WhenModal(const std::function<bool(QWidget*)>& handler, int timeoutMs) {
    // Counted here, not on the first tick, so the watchdog already holds back when the dialog
    // appears.
    ++pendingModals;
    auto* timer = new QTimer;
    auto* elapsed = new QElapsedTimer;
    elapsed->start();
    timer->setInterval(30);
    QObject::connect(timer, &QTimer::timeout, [this, timer, elapsed, handler, timeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal->isVisible() && handler(modal)) {
            --pendingModals;
        } else if (elapsed->elapsed() > timeoutMs) {
            --pendingModals;
            Check(false, "an expected dialog was not answered");
            // With no modal widget the cast gives null and nothing is closed.
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        } else {
            return;
        }
        timer->stop();
        // The timer is still delivering its timeout here, so its deletion has to wait for the
        // event loop.
        timer->deleteLater();
        delete elapsed;
    });
    timer->start();
}

// Made to be called from a WhenModal handler: false means try again on the next poll. It finds the
// parts of Qt's own widget dialog by object name, so a native dialog is never answered.
bool Session::AnswerFileDialog(QWidget* modal, const QString& path, const QString& filterPrefix) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) return false;
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    auto* box = dialog->findChild<QDialogButtonBox*>();
    if (edit == nullptr || box == nullptr) return false;
    const QFileInfo target(path);
    auto type = [edit](const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        // The completer's list shows a moment later and would take the next
        // click or key; Escape closes just the list.
        QCompleter* completer = edit->completer();
        if (completer != nullptr) {
            QElapsedTimer wait;
            wait.start();
            while (!completer->popup()->isVisible() && wait.elapsed() < 300) Pump(10);
            if (completer->popup()->isVisible()) QTest::keyClick(completer->popup(), Qt::Key_Escape);
            Pump(10);
        }
    };
    // First the folder (Enter on a folder opens it; the listing loads behind
    // the dialog), then the name in it, then the accept button as a user
    // clicks it.
    if (QDir(dialog->directory()).absolutePath() != target.absolutePath()) {
        type(target.absolutePath() + "/");
        QTest::keyClick(edit, Qt::Key_Return);
        QElapsedTimer wait;
        wait.start();
        while (QDir(dialog->directory()).absolutePath() != target.absolutePath() && wait.elapsed() < 1500)
            Pump(20);
        // Not there yet (the field completed the path as it was typed): the
        // next poll types it again.
        if (QDir(dialog->directory()).absolutePath() != target.absolutePath()) return false;
    }
    if (!filterPrefix.isEmpty()) {
        auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
        if (types == nullptr) return false;
        int index = -1;
        for (int i = 0; i < types->count() && index < 0; ++i)
            if (types->itemText(i).startsWith(filterPrefix)) index = i;
        if (index < 0) return false;
        if (types->currentIndex() != index) {
            QTest::mouseClick(types, Qt::LeftButton);
            QAbstractItemView* view = types->view();
            QElapsedTimer wait;
            wait.start();
            while (!view->isVisible() && wait.elapsed() < 3000) Pump(10);
            // The popup list ignores a release too soon after opening, so this waits longer than a
            // double click: 450 ms for an interval of 400.
            Pump(QApplication::doubleClickInterval() + 50);
            const QModelIndex item =
                view->model()->index(index, types->modelColumn(), types->rootModelIndex());
            view->scrollTo(item);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
            Pump(20);
            if (types->currentIndex() != index) return false;
        }
    }
    // Typed last, because going to the folder uses the same field.
    type(target.fileName());
    QPushButton* accept = box->button(QDialogButtonBox::Open);
    if (accept == nullptr) accept = box->button(QDialogButtonBox::Save);
    if (accept == nullptr || !accept->isEnabled()) return false;
    QTest::mouseClick(accept, Qt::LeftButton);
    // Still open (the dialog's own complaint, a listing not yet there): the
    // next poll tries again.
    return !dialog->isVisible();
}

// The text is handed out even when no button matches, and the button label must match exactly,
// ampersand included.
bool Session::AnswerMessageBox(QWidget* modal, const QString& button, QString* text) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return false;
    if (text != nullptr) *text = box->text();
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == button) {
            QTest::mouseClick(b, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

bool Session::ChooseInCombo(QComboBox* combo, const QString& item) {
    const int index = combo->findText(item);
    if (!Check(index >= 0, "the list offers \"" + item.toStdString() + "\"")) return false;
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* view = combo->view();
    if (!WaitFor([view] { return view->isVisible(); }, 5000, "the list opened")) return false;
    // The list ignores a release that comes too soon after it opened (the
    // release of the click that opened it): wait as a user's hand would.
    Pump(QApplication::doubleClickInterval() + 50);
    const QModelIndex modelIndex = view->model()->index(index, combo->modelColumn(), combo->rootModelIndex());
    view->scrollTo(modelIndex);
    const QPoint at = view->visualRect(modelIndex).center();
    QTest::mouseMove(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    return WaitFor([combo, index] { return combo->currentIndex() == index; }, 5000,
                   "\"" + item.toStdString() + "\" chosen");
}

void Session::Drag(QWidget* widget, Qt::MouseButton button, QPoint a, QPoint b, int steps,
                   Qt::KeyboardModifiers mods) {
    QTest::mouseMove(widget, a);
    QTest::mousePress(widget, button, mods, a);
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing makes the last point exactly b. From (100,100) to (200,140)
        // in 4 steps, the first move goes to (125,110).
        const QPoint p = a + (b - a) * i / steps;
        // QTest::mouseMove carries no buttons; a move event with the button
        // held is what a real drag delivers.
        QMouseEvent move(QEvent::MouseMove, p, widget->mapToGlobal(p), Qt::NoButton, button, mods);
        QApplication::sendEvent(widget, &move);
        Pump(15);
    }
    QTest::mouseRelease(widget, button, mods, b);
}

QImage Session::Screen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

// Takes a fresh capture of the whole screen per call. The coordinates fit when the primary screen
// starts at (0,0) and has one image pixel per logical pixel.
QRgb Session::PixelAt(QWidget* widget, QPoint local) {
    return Screen().pixel(widget->mapToGlobal(local));
}

bool Session::WaitForFrame(CModelDisplay* display, const std::string& what) {
    // Read before asking for the repaint, so only a frame painted after this call ends the wait.
    const uint64_t before = display->FramesPainted();
    display->update();
    if (!WaitFor([display, before] { return display->FramesPainted() > before; }, 15000, "a frame " + what))
        return false;
    // The swapped frame reaches the X server with the next round of events.
    Pump(150);
    return true;
}

// The limit is inclusive and applies per channel; alpha is ignored. For 200,40,40 and tolerance
// 10, a red of 210 passes and 211 does not.
bool Near(QRgb pixel, int r, int g, int b, int tolerance) {
    return std::abs(qRed(pixel) - r) <= tolerance && std::abs(qGreen(pixel) - g) <= tolerance &&
           std::abs(qBlue(pixel) - b) <= tolerance;
}

std::string Describe(QRgb p) {
    return std::to_string(qRed(p)) + "," + std::to_string(qGreen(p)) + "," + std::to_string(qBlue(p));
}

}  // namespace e2e
