/*
 * Turns key events into one shortcut, kept as flags and key and shown as text. Presses and
 * releases meet in HandleKey, which tracks the held modifiers and the last accepted key; Recompute
 * builds a combination from them and SetShortcut stores, shows and announces it. The text is only
 * a display of that state, so code that changes the shortcut must go through SetShortcut.
 */
#include "app/CHotKeyEdit.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/QtKeyCodes.h"
#include "shell/HotKeyPageModel.h"

namespace {

uint8_t HeldOf(Qt::KeyboardModifiers modifiers) {
    uint8_t bits = 0;
    if (modifiers & Qt::ShiftModifier) bits |= HotKeyFlags::kShift;
    if (modifiers & Qt::ControlModifier) bits |= HotKeyFlags::kCtrl;
    if (modifiers & Qt::AltModifier) bits |= HotKeyFlags::kAlt;
    return bits;
}

bool LeftToTheDialog(int qtKey) {
    return qtKey == Qt::Key_Tab || qtKey == Qt::Key_Backtab || qtKey == Qt::Key_Return ||
           qtKey == Qt::Key_Enter || qtKey == Qt::Key_Escape;
}

}  // namespace

CHotKeyEdit::CHotKeyEdit(QWidget* parent) : QLineEdit(parent) {
    setText("None");
}

void CHotKeyEdit::SetShortcut(uint8_t keyFlags, uint16_t newKey) {
    // Key 0 drops the flags too, so "no shortcut" has the single form 0, 0 that the comparison
    // below depends on.
    const uint8_t masked = newKey ? keyFlags & HotKeyPageModel::kFieldMask : 0;
    if (masked == flags && newKey == key) {
        // The same combination pressed again still tells the page, which
        // resolves a pending conflict with it.
        if (pressing) emit ShortcutChanged(flags, key);
        return;
    }
    flags = masked;
    key = newKey;
    HotKeyEntry row;
    row.keyFlags = flags;
    row.key = key;
    setText(key ? QString::fromStdString(KeyText(row, " + ")) : QStringLiteral("None"));
    setCursorPosition(0);
    emit ShortcutChanged(flags, key);
}

bool CHotKeyEdit::event(QEvent* e) {
    // Single keys never fire window shortcuts while the field has the focus.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (!LeftToTheDialog(k->key())) {
            // Accepting the override makes Qt deliver the key to this field as a normal press
            // instead of firing a matching shortcut.
            e->accept();
            return true;
        }
    }
    return QLineEdit::event(e);
}

void CHotKeyEdit::keyPressEvent(QKeyEvent* e) {
    HandleKey(e, true);
}

void CHotKeyEdit::keyReleaseEvent(QKeyEvent* e) {
    HandleKey(e, false);
}

void CHotKeyEdit::HandleKey(QKeyEvent* e, bool down) {
    if (LeftToTheDialog(e->key())) {
        e->ignore();
        return;
    }
    e->accept();
    if (down && e->isAutoRepeat()) return;
    uint8_t bit = 0;
    switch (e->key()) {
        case Qt::Key_Shift:
            bit = HotKeyFlags::kShift;
            break;
        case Qt::Key_Control:
            bit = HotKeyFlags::kCtrl;
            break;
        case Qt::Key_Alt:
            bit = HotKeyFlags::kAlt;
            break;
        default:
            break;
    }
    if (bit) {
        held = down ? uint8_t(held | bit) : uint8_t(held & ~bit);
        // A modifier change while a key is down rebuilds the shortcut: with K held, pressing Ctrl
        // gives Ctrl + K, and releasing Ctrl first gives K again.
        if (heldKey) Recompute();
        return;
    }
    if (e->key() == Qt::Key_Backspace) {
        if (down) SetShortcut(0, 0);
        return;
    }
    const uint16_t vk = VirtualKeyFromQt(e->key(), e->modifiers());
    if (HotKeyClass(vk) == 0) return;  // refused: no number, or not a shortcut key
    if (!down) {
        // Only the latest key counts: after pressing A then B, releasing A leaves B held.
        if (vk == heldKey) heldKey = 0;
        return;
    }
    // The event's own modifiers replace the tracked ones, which corrects any change the field did
    // not see.
    held = HeldOf(e->modifiers());
    heldKey = vk;
    heldText = e->text();
    pressing = true;
    Recompute();
    pressing = false;
}

void CHotKeyEdit::Recompute() {
    if (HotKeyClass(heldKey) == 1) {
        SetShortcut(uint8_t(held | HotKeyFlags::kVirtualKey), heldKey);
        return;
    }
    // A punctuation key: the character the active layout gives it.
    if (heldText.size() == 1 && heldText.at(0).isPrint()) {
        SetShortcut(held & HotKeyFlags::kAlt, heldText.at(0).unicode());
    } else {
        SetShortcut(0, 0);
    }
}

void CHotKeyEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    // Modifiers may have gone down or up while another widget had the focus, so they are read
    // afresh, and a key whose release went elsewhere is forgotten.
    held = HeldOf(QGuiApplication::queryKeyboardModifiers());
    heldKey = 0;
}

void CHotKeyEdit::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        setCursorPosition(0);
    }
    e->accept();
}

void CHotKeyEdit::mouseDoubleClickEvent(QMouseEvent* e) {
    e->accept();
}

// The base class is not called, so its edit menu, with Paste, does not open.
void CHotKeyEdit::contextMenuEvent(QContextMenuEvent* e) {
    e->accept();
}
