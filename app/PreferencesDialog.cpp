#include "app/PreferencesDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

#include "app/PreferencePages.h"
#include "app/ResourceText.h"
#include "kernel/String.h"
#include "kernel/UIServices.h"
#include "shell/PreferencesResult.h"

namespace {

uint32_t gRememberedGroup = 0;

// The tree's selection: a move to another category happens only when the
// page shown lets itself be left. Qt offers no signal before the current
// item changes, so the veto sits where every move passes: the current index
// (mouse, keys, code), and the selection that a mouse press sets after it.
class CategorySelection : public QItemSelectionModel {
  public:
    CategorySelection(QAbstractItemModel* model, CPreferencesDlg* dialog)
        : QItemSelectionModel(model, dialog), dialog(dialog) {}

    using QItemSelectionModel::select;

    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
        if (index != currentIndex() && !dialog->LeavePage()) return;
        moving = true;
        QItemSelectionModel::setCurrentIndex(index, command);
        moving = false;
    }

    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override {
        // A selection of another item than the current one follows a move
        // that was refused.
        if (!moving && (command & QItemSelectionModel::Select) && !selection.isEmpty() &&
            !selection.contains(currentIndex()))
            return;
        QItemSelectionModel::select(selection, command);
    }

  private:
    CPreferencesDlg* dialog;
    bool moving = false;
};

}  // namespace

struct CPreferencesDlg::Page {
    uint16_t category;  // string ID of the tree text
    const char* fallback;
    uint32_t group;
};

CPreferencesDlg::CPreferencesDlg(Preferences& working, std::vector<HotKeyEntry>& rows, QWidget* parent)
    : QDialog(parent), working(working), rows(rows) {
    setWindowTitle(QStringLiteral("Preferences"));
    pages = {
        {3072, "Colors", kPrefColors},
        {3073, "Model Windows", kPrefModelWindows},
        {3074, "Texture Windows", kPrefTextureWindows},
        {3076, "Face Selection", kPrefSelection},
        {3075, "OpenGL", kPrefOpenGL},
        {3077, "Hot Keys", kPrefHotKeys},
    };

    auto* grid = new QGridLayout(this);
    auto* label = new QLabel(QStringLiteral("&Category:"), this);
    tree = new QTreeWidget(this);
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(false);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setSelectionModel(new CategorySelection(tree->model(), this));
    label->setBuddy(tree);
    for (size_t i = 0; i < pages.size(); ++i) {
        auto* item = new QTreeWidgetItem(tree, QStringList(ResText(pages[i].category, pages[i].fallback)));
        item->setData(0, Qt::UserRole, static_cast<int>(i));
    }
    int treeWidth = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        treeWidth =
            std::max(treeWidth, tree->fontMetrics().horizontalAdvance(tree->topLevelItem(i)->text(0)));
    tree->setFixedWidth(treeWidth + 32);

    frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);  // etched
    // The frame holds the largest page with 3 pixels to spare on each side.
    QSize largest(0, 0);
    for (const Page& page : pages) {
        std::unique_ptr<CPreferencePage> probe(MakeWindow(page, nullptr));
        largest = largest.expandedTo(probe->sizeHint());
    }
    const int border = frame->frameWidth() + 3;
    frame->setFixedSize(largest + QSize(2 * border, 2 * border));

    restore = new QPushButton(QStringLiteral("Restore Defaults"), this);
    restore->setAutoDefault(false);
    ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(restore);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    grid->addWidget(label, 0, 0);
    grid->addWidget(tree, 1, 0);
    grid->addWidget(frame, 1, 1);
    grid->addLayout(buttons, 2, 1);

    connect(restore, &QPushButton::clicked, this, &CPreferencesDlg::RestoreDefaults);
    connect(ok, &QPushButton::clicked, this, &CPreferencesDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CPreferencesDlg::reject);
    // The tree's own currentItemChanged stays with the model it was made
    // with, so the page follows the veto model's current index.
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                ShowPage(current.isValid() ? tree->topLevelItem(current.row()) : nullptr);
            });

    setFixedSize(sizeHint());
    grid->activate();
    // The category of the last time; else the first one is chosen when the
    // tree takes the focus.
    if (QTreeWidgetItem* item = ItemOfGroup(gRememberedGroup)) tree->setCurrentItem(item);
}

CPreferencesDlg::~CPreferencesDlg() {
    delete shown;
    shown = nullptr;
}

QTreeWidgetItem* CPreferencesDlg::ItemOfGroup(uint32_t group) const {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        if (pages[size_t(item->data(0, Qt::UserRole).toInt())].group == group) return item;
    }
    return nullptr;
}

uint32_t CPreferencesDlg::RememberedGroup() {
    return gRememberedGroup;
}

void CPreferencesDlg::ForgetRememberedGroup() {
    gRememberedGroup = 0;
}

CPreferencePage* CPreferencesDlg::MakeWindow(const Page& page, QWidget* parent) {
    switch (page.group) {
        case kPrefColors:
            return new CColorsPage(working, parent);
        case kPrefModelWindows:
            return new CModelWindowsPage(working, parent);
        case kPrefTextureWindows:
            return new CTextureWindowsPage(working, parent);
        case kPrefSelection:
            return new CFaceSelectionPage(working, parent);
        case kPrefOpenGL:
            return new COpenGLPage(working, parent);
        default:
            return new CHotKeysPage(working, rows, parent);
    }
}

bool CPreferencesDlg::LeavePage() {
    if (shown == nullptr) return true;
    if (!shown->Store()) return false;
    delete shown;
    shown = nullptr;
    return true;
}

void CPreferencesDlg::ShowPage(QTreeWidgetItem* item) {
    if (item == nullptr || shown != nullptr) return;
    // A current item that came without a selection (the tree's first focus)
    // is selected too, so the category shows as chosen.
    tree->selectionModel()->select(tree->currentIndex(), QItemSelectionModel::ClearAndSelect);
    const Page& page = pages[size_t(item->data(0, Qt::UserRole).toInt())];
    shown = MakeWindow(page, this);
    const int inset = frame->frameWidth() + 3;
    shown->setGeometry(QRect(frame->geometry().topLeft() + QPoint(inset, inset),
                             frame->size() - QSize(2 * inset, 2 * inset)));
    shown->Load();
    QWidget::setTabOrder(tree, shown);
    shown->show();
    gRememberedGroup = page.group;
}

void CPreferencesDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The tree has the focus from the start; with no category remembered it
    // takes the first one, as its first focus would, without waiting for the
    // window manager to activate the dialog.
    tree->setFocus();
    if (tree->currentItem() == nullptr && tree->topLevelItemCount() > 0)
        tree->setCurrentItem(tree->topLevelItem(0));
}

void CPreferencesDlg::RestoreDefaults() {
    if (shown != nullptr) shown->RestoreDefaults();
}

void CPreferencesDlg::accept() {
    if (shown != nullptr && !shown->Store()) return;
    QDialog::accept();
}

void CPreferencesDlg::done(int result) {
    // Enter or Escape in a page lands here while the page's own key handling
    // is still on the stack: the window goes once that has returned.
    if (shown != nullptr) {
        shown->hide();
        shown->deleteLater();
        shown = nullptr;
    }
    QDialog::done(result);
}

bool RunPreferencesCommand(QWidget* parent, HotKeyTable& table) {
    Preferences working = ThePreferences();
    std::vector<HotKeyEntry> rows = table.CopyEntries();
    {
        CPreferencesDlg dialog(working, rows, parent);
        if (dialog.exec() != QDialog::Accepted) return false;
    }
    // A new texture budget may resize every layer image.
    WaitCursor wait;
    ApplyPreferencesResult(working, table, std::move(rows));
    return true;
}
