/*
 * Puts the live link host's questions to the user as modal dialogs and carries out its requests on
 * the main window and the document. The object registers itself as both link UI and host shell for
 * its whole lifetime, so calls reach it through those two registrations. Both two-way questions
 * take one path: the text gets the host's name, RunChoice shows the dialog and returns a number,
 * and the caller turns that number into its own enum. Installing a model replaces the open
 * document before a window is made for it.
 */
#include "app/LinkDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/AddedIds.h"
#include "app/GlobalMapDialog.h"
#include "app/MainFrame.h"
#include "app/OrvanaApp.h"
#include "app/OrvanaDoc.h"
#include "app/ResourceText.h"
#include "kernel/MessageFormat.h"
#include "project/Project.h"

namespace {

// The host name takes the place of %1 in the resource text or its fallback. Both conversions go
// through UTF-8, so the name's bytes are read as UTF-8 too.
QString WithHost(uint16_t id, const char* fallback, const String& host) {
    const std::string format = ResText(id, fallback).toStdString();
    return QString::fromStdString(FormatMessageText(format, {host.CStr()}));
}

// The answer of a two-choice dialog: 0 first, 1 second, -1 cancelled.
int RunChoice(QWidget* parent, const QString& caption, const QString& text, const QString& first,
              const QString& second, bool secondPreselected = false) {
    QDialog* dialog = LinkWindows::MakeChoiceDialog(parent, caption, text, first, second, secondPreselected);
    const int result = dialog->exec();
    // The button belongs to the dialog, so its state has to be read before the delete. On a cancel
    // the value is read as well but not used.
    const bool firstChosen = dialog->findChild<QRadioButton*>("first")->isChecked();
    delete dialog;
    if (result != QDialog::Accepted) return -1;
    return firstChosen ? 0 : 1;
}

}  // namespace

LinkWindows::LinkWindows(COrvanaApp& a) : app(a) {
    SetLinkUI(this);
    LiveLinkHost::Get().SetShell(this);
}

// Unregisters in the reverse order of the constructor, so neither registration keeps a pointer to
// a destroyed object.
LinkWindows::~LinkWindows() {
    LiveLinkHost::Get().SetShell(nullptr);
    SetLinkUI(nullptr);
}

// Builds the dialog without running it; the caller deletes it, as RunChoice does, or leaves that
// to the parent. The object names are part of the contract: RunChoice finds the button by "first"
// and uses the result unchecked. Radio buttons with the same parent exclude each other, so "first"
// unchecked means the second choice.
QDialog* LinkWindows::MakeChoiceDialog(QWidget* parent, const QString& caption, const QString& text,
                                       const QString& first, const QString& second, bool secondPreselected) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(caption);
    auto* layout = new QVBoxLayout(dialog);
    auto* label = new QLabel(text, dialog);
    label->setWordWrap(true);
    label->setMinimumWidth(360);
    layout->addWidget(label);
    auto* a = new QRadioButton(first, dialog);
    a->setObjectName("first");
    auto* b = new QRadioButton(second, dialog);
    b->setObjectName("second");
    (secondPreselected ? b : a)->setChecked(true);
    layout->addWidget(a);
    layout->addWidget(b);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog;
}

LinkUI::Output LinkWindows::AskOutput(const String& hostName) {
    const int choice =
        RunChoice(app.MainFrame(), ResText(AddedIds::kLinkOutputCaption, "TolvikLink Output"),
                  WithHost(AddedIds::kLinkOutputText,
                           "The %1 TolvikLink supports both layered output as well as "
                           "single-texture global map generation (GMG) output. Would you like to:",
                           hostName),
                  ResText(AddedIds::kLinkOutputLayers, "Output all textures as &layers?"),
                  ResText(AddedIds::kLinkOutputMap, "Output a single &GMG texture?"));
    // Cancel is tested first because -1 is neither choice: -1 gives kCancel, 0 kLayers and 1 kMap.
    return choice < 0 ? Output::kCancel : (choice == 0 ? Output::kLayers : Output::kMap);
}

LinkUI::Replace LinkWindows::AskReplace(const String& hostName) {
    // The closing true preselects the second choice, so accepting the dialog untouched yields 1
    // and thus kPreserve.
    const int choice = RunChoice(
        app.MainFrame(), ResText(AddedIds::kLinkReplaceCaption, "TolvikLink"),
        WithHost(AddedIds::kLinkReplaceText,
                 "You currently have an active TolvikLink with %1. When the new project is opened, would you "
                 "like to:",
                 hostName),
        ResText(AddedIds::kLinkReplaceTerminate, "&Terminate the TolvikLink"),
        ResText(AddedIds::kLinkReplacePreserve, "&Preserve the TolvikLink model in the new project?"), true);
    return choice < 0 ? Replace::kCancel : (choice == 0 ? Replace::kTerminate : Replace::kPreserve);
}

// A cancel leaves target and files as they were. An accepted dialog that wrote no files also
// returns false, but by then both have been overwritten.
bool LinkWindows::RunMapDialog(const LinkMapOptions& options, int32_t& target, std::vector<String>& files) {
    GlobalMapDialog dialog(app.MainFrame(), true);
    dialog.SetLinkOptions(options);
    if (dialog.exec() != QDialog::Accepted) return false;
    target = dialog.Request().target;
    files = dialog.Written();
    return !files.empty();
}

void LinkWindows::HideApplication() {
    if (CMainFrame* frame = app.MainFrame()) frame->hide();
}

// The zero timer fires only when control is back in an event loop, so the calling code finishes
// first. QCoreApplication::exit does nothing while no loop is running, and the timer covers that
// case by waiting for one.
void LinkWindows::EndProgram() {
    // The frame goes with the application object once the event loop ends.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

bool LinkWindows::IsProjectOpen() {
    return app.Document().IsOpen();
}

// The new document comes first, so that the model goes into the fresh project, and the window
// last, when there is a model to show. Without a main frame the model is still installed and only
// the window steps are skipped.
void LinkWindows::InstallModel(GeomObject* model, UVMesh* uvs) {
    app.Document().NewDocument();
    TheProject().ReplaceModel(String(), 0, model, uvs);
    CMainFrame* frame = app.MainFrame();
    if (frame == nullptr) return;
    frame->NewModelWindow();
    frame->showMaximized();
    frame->raise();
    frame->activateWindow();
}

void LinkWindows::ShowLinkStatus(QWidget* parent) {
    QDialog dialog(parent);
    dialog.setWindowTitle(ResText(AddedIds::kLinkStatusCaption, "TolvikLink Status"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QTreeWidget(&dialog);
    auto* label =
        new QLabel(ResText(AddedIds::kLinkStatusLabel, "Currently installed Tolvik&Links:"), &dialog);
    // The buddy makes the label's mnemonic, the L in the fallback text, move the focus to the
    // list.
    label->setBuddy(list);
    list->setHeaderLabels({ResText(AddedIds::kLinkStatusColumn, "LiveLink Name")});
    list->setRootIsDecorated(false);
    LiveLinkHost& host = LiveLinkHost::Get();
    for (uint32_t i = 0; i < host.NumLinks(); ++i) {
        String name;
        try {
            host.GetLink(i)->GetHostName(name);
        } catch (...) {
            // A link that throws still gets a row, with an empty name, and the loop goes on to the
            // next one. The reset drops whatever the failed call may have left in the string.
            name = "";
        }
        list->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromUtf8(name.CStr())}));
    }
    layout->addWidget(label);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* close =
        buttons->addButton(ResText(AddedIds::kLinkStatusClose, "Close"), QDialogButtonBox::RejectRole);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.exec();
}
