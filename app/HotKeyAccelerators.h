#pragma once

// The hot-key table's two clients in Qt: the frame (its no-project menu) and
// the project document template (its project menu). Both menus are the
// shell's menu data; their items are the frame's QActions, one per command,
// so the menu texts are the actions' texts. The client of the menu shown
// owns the active accelerator table: its rows become the actions'
// shortcuts, and every other action has none.

#include <QKeySequence>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "shell/HotKeyTable.h"

class QAction;

// The key sequence of an accelerator; empty when Qt cannot express the key.
QKeySequence ShortcutOf(const Accelerator& accelerator);

class HotKeyAccelerators {
  public:
    // action gives the frame's action of a command (made on first use).
    HotKeyAccelerators(HotKeyTable& table, std::function<QAction*(uint32_t)> action);
    ~HotKeyAccelerators();

    // Registers the frame's client, then the template's.
    void Register();
    // The menu now shown (128 or 129): its client's table becomes active.
    void SetMenuShown(uint16_t resource);
    // Rewrites the item texts and shortcuts after the menu texts were reset.
    void Reinstall();
    // The text after the tab for a command, or empty.
    QString ShortcutText(uint32_t command) const;

    const std::vector<Accelerator>& ActiveTable() const;

  private:
    class Client;
    void Apply();

    HotKeyTable& table;
    std::function<QAction*(uint32_t)> action;
    std::unique_ptr<Client> frameClient;
    std::unique_ptr<Client> templateClient;
    uint16_t menuShown = 128;
    std::vector<QAction*> withShortcut;
};
