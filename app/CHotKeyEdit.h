#pragma once

// The single-line field that captures a key combination for the "Hot Keys"
// page. It handles key presses and releases itself: Shift, Ctrl and Alt are
// tracked as held, any other key the key class table accepts makes the
// shortcut, Backspace clears it ("None"), auto-repeat is ignored. Tab, Enter
// and Escape keep their dialog meaning; typed characters and mouse edits are
// swallowed.

#include <QLineEdit>
#include <cstdint>

class CHotKeyEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit CHotKeyEdit(QWidget* parent = nullptr);

    // keyFlags is masked to virtual key, Shift, Ctrl and Alt.
    void SetShortcut(uint8_t keyFlags, uint16_t key);
    uint8_t ShortcutFlags() const { return flags; }
    uint16_t ShortcutKey() const { return key; }

  signals:
    // The shown shortcut changed, or a key press gave the same one again.
    void ShortcutChanged(uint8_t keyFlags, uint16_t key);

  protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

  private:
    void HandleKey(QKeyEvent* e, bool down);
    void Recompute();

    uint8_t flags = 0;
    uint16_t key = 0;
    uint8_t held = 0;       // Shift 4, Ctrl 8, Alt 16
    uint16_t heldKey = 0;   // virtual key held now, 0 none
    QString heldText;       // what the held key types
    bool pressing = false;  // inside a key press
};
