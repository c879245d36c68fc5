/*
 * Takes a snapshot of the modifier and lock keys, asking Qt for the former and the X server for
 * the latter where the XKB header was found at build time.
 */
#include "app/QtKeyState.h"

#include <QGuiApplication>

#if __has_include(<X11/XKBlib.h>)
#include <X11/XKBlib.h>
#define OV_HAVE_XKB 1
#endif

namespace {

#ifdef OV_HAVE_XKB
// The indicator's state by its name, so that keyboards that number their
// indicators differently read the same.
bool NamedIndicator(Display* display, const char* name) {
    // True means look up only: a name the server doesn't know gives None and reads as off, and no
    // new atom is created.
    const Atom atom = XInternAtom(display, name, True);
    if (atom == None) return false;
    Bool on = False;
    if (!XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr)) return false;
    return on == True;
}
#endif

}  // namespace

KeyState ReadLiveKeyState() {
    KeyState state;
    if (qGuiApp == nullptr) return state;
    const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    state.shift = mods.testFlag(Qt::ShiftModifier);
    state.ctrl = mods.testFlag(Qt::ControlModifier);
    state.alt = mods.testFlag(Qt::AltModifier);
#ifdef OV_HAVE_XKB
    // The interface is null when Qt runs on another platform plug-in, which leaves the lock fields
    // as constructed.
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        if (Display* display = x11->display()) {
            state.capsLock = NamedIndicator(display, "Caps Lock");
            state.numLock = NamedIndicator(display, "Num Lock");
            state.scrollLock = NamedIndicator(display, "Scroll Lock");
        }
    }
#endif
    return state;
}
