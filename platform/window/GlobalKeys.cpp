// Keys grabbed on the root window, with the lock keys' states.
#include "platform/window/GlobalKeys.h"

#include "platform/gdi/XDisplay.h"

#include <X11/Xlib.h>

#include <X11/keysym.h>
#include <algorithm>

namespace platform::window {
namespace {

// The live sets of keys, for the dispatch; all on the program's UI thread.
std::vector<GlobalKeys*>& Live() {
    static std::vector<GlobalKeys*> live;
    return live;
}

// The modifier bit that Num Lock sets (Mod2 on most keyboards; none when the
// keyboard has no Num Lock).
unsigned NumLockMask(Display* dpy) {
    const KeyCode numLock = XKeysymToKeycode(dpy, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(dpy);
    unsigned mask = 0;
    for (int m = 0; map && numLock && m < 8 && !mask; ++m)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[m * map->max_keypermod + k] == numLock)
                mask = 1u << m;
    if (map)
        XFreeModifiermap(map);
    return mask;
}

} // namespace

GlobalKeys::GlobalKeys(Handler pressed) : m_pressed(std::move(pressed)) {
    if (gdi::XDisplay* d = gdi::XDisplay::Get()) {
        m_dpy = d->Dpy();
        m_root = d->Root();
        m_numLock = NumLockMask(m_dpy);
    }
    Live().push_back(this);
}

GlobalKeys::~GlobalKeys() {
    Live().erase(std::remove(Live().begin(), Live().end(), this), Live().end());
    // A connection closed since (the display was lost) took its grabs with it.
    const gdi::XDisplay* d = m_taken.empty() ? nullptr : gdi::XDisplay::Get();
    if (!d || d->Dpy() != m_dpy)
        return;
    for (const Taken& key : m_taken)
        Release(key);
    // Let go once this returns: a program that takes the keys next is not
    // refused because the server had not yet read our request.
    XSync(m_dpy, False);
}

bool GlobalKeys::Take(int id, unsigned long keysym, unsigned modifiers) {
    const KeyCode code = m_dpy ? XKeysymToKeycode(m_dpy, keysym) : 0;
    if (!code)
        return false;
    const Taken key{id, code, modifiers};
    gdi::XErrorTrap trap(m_dpy);
    for (unsigned locks : {0u, unsigned(LockMask), m_numLock, LockMask | m_numLock})
        XGrabKey(m_dpy, code, modifiers | locks, m_root, False, GrabModeAsync, GrabModeAsync);
    // Another client's grab of any of them is refused with BadAccess.
    if (trap.Sync() != Success) {
        Release(key);
        return false;
    }
    m_taken.push_back(key);
    return true;
}

void GlobalKeys::Release(const Taken& key) const {
    for (unsigned locks : {0u, unsigned(LockMask), m_numLock, LockMask | m_numLock})
        XUngrabKey(m_dpy, key.code, key.modifiers | locks, m_root);
}

bool GlobalKeys::Dispatch(const XEvent& event) {
    if (event.type != KeyPress)
        return false;
    const XKeyEvent& press = event.xkey;
    for (GlobalKeys* keys : Live()) {
        if (press.display != keys->m_dpy || press.root != keys->m_root)
            continue;
        const unsigned state = press.state & ~(LockMask | keys->m_numLock);
        for (const Taken& key : keys->m_taken)
            if (key.code == press.keycode && key.modifiers == state) {
                keys->m_pressed(key.id);
                return true;
            }
    }
    return false;
}

} // namespace platform::window
