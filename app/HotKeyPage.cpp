/*
 * Lets the user pick a command by category and edit its shortcut through the page's model. Control
 * runs downwards: a category change calls FillCommands, whose first row calls ChooseCommand, which
 * loads the field, and an edit in the field goes to the model and comes back as the conflict line.
 * The loading flag cuts this chain while the page itself changes the widgets, so that filling is
 * not taken for user input.
 */
#include "app/HotKeyPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <algorithm>

#include "app/CHotKeyEdit.h"
#include "kernel/String.h"
#include "tools/CommandGroup.h"
#include "tools/Commands.h"

namespace {

QString Res(uint16_t id) {
    String text;
    return text.LoadResString(id) ? QString::fromUtf8(text.CStr()) : QString();
}

// The prompt string of a command: description, newline, name.
QString PromptPart(uint16_t command, int part) {
    // A text without a newline has no part 1, and value() then gives an empty string. "Opens a
    // file\nOpen" gives "Opens a file" for part 0 and "Open" for part 1.
    return Res(command).split('\n').value(part);
}

}  // namespace

QString CHotKeyPage::CommandName(uint16_t command) {
    // Ids from 0x9000 to 0x9FFF, both ends included, are named by their command group instead of a
    // string resource. If no group is found the name stays empty.
    if (command >= 0x9000 && command <= 0x9FFF) {
        String name;
        if (CommandGroup* group = FindCommandGroup(command)) group->GetName(command, name);
        return QString::fromUtf8(name.CStr());
    }
    return PromptPart(command, 1);
}

QString CHotKeyPage::CommandDescription(uint16_t command) {
    if (command >= 0x9000 && command <= 0x9FFF) {
        String text;
        if (CommandGroup* group = FindCommandGroup(command)) group->GetDescription(command, 0, text);
        return QString::fromUtf8(text.CStr());
    }
    return PromptPart(command, 0);
}

CHotKeyPage::CHotKeyPage(std::vector<HotKeyEntry>& rows, QWidget* parent)
    : QWidget(parent), rows(rows), model(rows) {
    auto* grid = new QGridLayout(this);
    categories = new QComboBox(this);
    commands = new QListWidget(this);
    field = new CHotKeyEdit(this);
    conflict = new QLabel(this);
    conflict->setWordWrap(true);
    description = new QLabel(this);
    description->setWordWrap(true);
    auto* categoryLabel = new QLabel("Categor&y:", this);
    categoryLabel->setBuddy(categories);
    auto* commandsLabel = new QLabel("C&ommands:", this);
    commandsLabel->setBuddy(commands);
    auto* keyLabel = new QLabel("Shortcut &key:", this);
    keyLabel->setBuddy(field);
    grid->addWidget(categoryLabel, 0, 0);
    grid->addWidget(categories, 1, 0);
    grid->addWidget(commandsLabel, 2, 0);
    grid->addWidget(commands, 3, 0, 4, 1);
    grid->addWidget(keyLabel, 0, 1);
    grid->addWidget(field, 1, 1);
    grid->addWidget(conflict, 2, 1, 2, 1);
    grid->addWidget(new QLabel("Description:", this), 4, 1);
    grid->addWidget(description, 5, 1);
    // The conflict and the description wrap in a column as wide as the list's,
    // from their top line down.
    conflict->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    description->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(3, 1);
    grid->setRowStretch(5, 1);

    for (const HotKeyCategory& category : HotKeyCategories())
        categories->addItem(Res(category.stringId), category.stringId);
    categories->addItem(Res(kAllCommandsCategory), kAllCommandsCategory);

    connect(categories, &QComboBox::currentIndexChanged, this, [this] {
        if (!loading) FillCommands();
    });
    connect(commands, &QListWidget::currentRowChanged, this, [this] {
        if (!loading) ChooseCommand();
    });
    connect(field, &CHotKeyEdit::ShortcutChanged, this, [this](uint8_t keyFlags, uint16_t key) {
        if (loading) return;
        // The model answers with the command that already holds the key, or 0 for none, and 0
        // empties the line.
        const uint16_t holder = model.FieldChanged(keyFlags, key);
        conflict->setText(holder ? Res(5129).replace("%1", CommandName(holder)) : QString());
    });
    Load();
}

CHotKeyPage::~CHotKeyPage() = default;

void CHotKeyPage::Load() {
    model.Reset();
    loading = true;
    categories->setCurrentIndex(0);
    loading = false;
    // Called directly because setCurrentIndex(0) emits nothing when the index is already 0, as it
    // is on the first load.
    FillCommands();
}

void CHotKeyPage::FillCommands() {
    const uint16_t category = uint16_t(categories->currentData().toUInt());
    std::vector<uint16_t> ids;
    if (category == kAllCommandsCategory) {
        for (const HotKeyEntry& row : HotKeyTable::DefaultEntries()) ids.push_back(row.command);
    } else {
        for (const HotKeyCategory& c : HotKeyCategories())
            if (c.stringId == category) ids = c.commands;
    }
    std::vector<std::pair<QString, uint16_t>> named;
    for (uint16_t id : ids) named.emplace_back(CommandName(id), id);
    // Names are ordered by the user's locale, and commands with equal names keep the order in
    // which the category lists them.
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(a.first, b.first) < 0;
    });
    loading = true;
    commands->clear();
    for (const auto& [name, id] : named) {
        auto* item = new QListWidgetItem(name, commands);
        item->setData(Qt::UserRole, id);
    }
    loading = false;
    // The flag has to be down by now: selecting row 0 is what runs ChooseCommand and fills the
    // field and the description.
    commands->setCurrentRow(0);
}

void CHotKeyPage::ChooseCommand() {
    QListWidgetItem* item = commands->currentItem();
    conflict->clear();
    if (item == nullptr) return;
    const uint16_t id = uint16_t(item->data(Qt::UserRole).toUInt());
    model.ChooseCommand(id);
    // A ShortcutChanged caused by this call is ignored, so showing a stored key does not reach the
    // model as an edit.
    loading = true;
    field->SetShortcut(model.FieldFlags(), model.FieldKey());
    loading = false;
    description->setText(CommandDescription(id));
}

void CHotKeyPage::Commit() {
    model.Commit();
}

void CHotKeyPage::RestoreDefaults() {
    // The reference makes this overwrite the caller's rows, and Load must follow so that the model
    // is reset on the new contents.
    rows = HotKeyTable::DefaultEntries();
    Load();
}
