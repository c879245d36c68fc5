/*
 * Connects the hot-key table to Qt by showing it two menus and turning its accelerators into
 * QAction shortcuts. Each Client offers a DataMenu, through which item texts are read and written
 * on the actions, and a slot that receives its accelerator list. After an install or a change of
 * menu, Apply takes the slot of the menu shown and replaces the shortcuts set before. Register
 * must run before the table can serve the clients, and the table must outlive this object, whose
 * destructor unregisters them.
 */
#include "app/HotKeyAccelerators.h"

#include <QAction>
#include <QString>

#include "platform/QtKeyCodes.h"
#include "shell/ShellCommands.h"

QKeySequence ShortcutOf(const Accelerator& a) {
    // Key 0 stands for no key and gives an empty sequence.
    if (a.key == 0) return {};
    int modifiers = 0;
    if (a.keyFlags & HotKeyFlags::kAlt) modifiers |= Qt::AltModifier;
    // Shift and Ctrl count only for virtual keys. A character takes Alt alone: 'a' with kAlt
    // becomes Alt+A, and a Shift flag on it is ignored.
    if (!(a.keyFlags & HotKeyFlags::kVirtualKey)) {
        // A character: Qt's key for a letter is its capital.
        const QChar c(a.key);
        if (c.isSurrogate() || !c.isPrint()) return {};
        return QKeySequence(QKeyCombination::fromCombined(modifiers | int(c.toUpper().unicode())));
    }
    const auto qt = QtKeyFromVirtualKey(a.key);
    if (!qt) return {};
    if (a.keyFlags & HotKeyFlags::kShift) modifiers |= Qt::ShiftModifier;
    if (a.keyFlags & HotKeyFlags::kCtrl) modifiers |= Qt::ControlModifier;
    // Keeps a keypad key apart from the same key on the main keyboard.
    if (qt->keypad) modifiers |= Qt::KeypadModifier;
    return QKeySequence(QKeyCombination::fromCombined(modifiers | int(qt->key)));
}

namespace {

// A menu resource seen through the frame's actions.
class DataMenu : public AcceleratorMenu {
  public:
    DataMenu(const std::vector<MenuItemDef>& items, const std::function<QAction*(uint32_t)>& action)
        : items(items), action(action) {
        for (const MenuItemDef& item : items) {
            // One entry per item, null for items without a popup, so subs and items share their
            // index.
            subs.push_back(item.IsPopup() ? std::make_unique<DataMenu>(item.items, action) : nullptr);
        }
    }
    int ItemCount() const override { return static_cast<int>(items.size()); }
    bool IsSeparator(int i) const override { return items[i].IsSeparator(); }
    // A popup has no command of its own and reports 0.
    uint16_t ItemCommand(int i) const override { return items[i].IsPopup() ? 0 : uint16_t(items[i].id); }
    // The action's text; the menu data's while the action has none yet
    // (its menu was never shown).
    std::string ItemText(int i) const override {
        const QString text = action(items[i].id)->text();
        return text.isEmpty() && items[i].text ? std::string(items[i].text) : text.toStdString();
    }
    void SetItemText(int i, const std::string& text) override {
        action(items[i].id)->setText(QString::fromStdString(text));
    }
    AcceleratorMenu* SubMenu(int i) override { return subs[i].get(); }

  private:
    // Both members are references: the menu data and the owner's function must live as long as
    // this menu.
    const std::vector<MenuItemDef>& items;
    const std::function<QAction*(uint32_t)>& action;
    std::vector<std::unique_ptr<DataMenu>> subs;
};

}  // namespace

class HotKeyAccelerators::Client : public AcceleratorClient {
  public:
    Client(HotKeyAccelerators& owner, uint16_t resource)
        : owner(owner), menu(MenuResource(resource), owner.action) {}
    AcceleratorMenu* GetClientMenu() override { return &menu; }
    std::vector<Accelerator>* GetAcceleratorSlot() override { return &slot; }
    // Runs for either client, but Apply reads only the active table, so installing the hidden
    // menu's table does not bring its keys into effect.
    void AfterInstall() override { owner.Apply(); }
    std::vector<Accelerator> slot;

  private:
    HotKeyAccelerators& owner;
    DataMenu menu;
};

HotKeyAccelerators::HotKeyAccelerators(HotKeyTable& table, std::function<QAction*(uint32_t)> action)
    : table(table), action(std::move(action)) {
    // The clients refer to the action member, not the parameter, which has already been moved
    // from.
    frameClient = std::make_unique<Client>(*this, kNoProjectMenu);
    templateClient = std::make_unique<Client>(*this, kProjectMenu);
}

HotKeyAccelerators::~HotKeyAccelerators() {
    // Done before the members are destroyed, so the table is not left with pointers to dead
    // clients.
    table.UnregisterClient(frameClient.get());
    table.UnregisterClient(templateClient.get());
}

void HotKeyAccelerators::Register() {
    table.RegisterClient(frameClient.get());
    table.RegisterClient(templateClient.get());
}

void HotKeyAccelerators::SetMenuShown(uint16_t resource) {
    menuShown = resource;
    Apply();
}

void HotKeyAccelerators::Reinstall() {
    table.InstallFor(frameClient.get());
    table.InstallFor(templateClient.get());
}

const std::vector<Accelerator>& HotKeyAccelerators::ActiveTable() const {
    // Any resource other than the project menu falls back to the frame's table.
    return menuShown == kProjectMenu ? templateClient->slot : frameClient->slot;
}

QString HotKeyAccelerators::ShortcutText(uint32_t command) const {
    const HotKeyEntry* row = table.Find(static_cast<uint16_t>(command));
    return row ? QString::fromStdString(KeyText(*row)) : QString();
}

void HotKeyAccelerators::Apply() {
    // The old shortcuts must go first: the test below takes a non-empty shortcut as already
    // assigned, so leftovers would block the new keys.
    for (QAction* a : withShortcut) a->setShortcut(QKeySequence());
    withShortcut.clear();
    for (const Accelerator& accelerator : ActiveTable()) {
        const QKeySequence keys = ShortcutOf(accelerator);
        if (keys.isEmpty()) continue;
        QAction* a = action(accelerator.command);
        // The first row with a key wins, as in a built accelerator table.
        if (!a->shortcut().isEmpty()) continue;
        a->setShortcut(keys);
        // Only actions listed here are cleared next time, so each shortcut set must be recorded.
        withShortcut.push_back(a);
    }
}
