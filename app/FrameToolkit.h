// What the frame asks of GTK and GDK directly, where wxWidgets has no call
// for it; the rest of the program knows only wxWidgets.
#pragma once

class wxMenuItem;
class wxWindow;

namespace frametoolkit {

// Shows Ctrl+`key` (an upper-case letter) as the item's key label without
// making the key act through the menu.
void ShowCtrlKeyLabel(wxMenuItem* item, char key);

struct LockKeys {
    bool caps = false;
    bool num = false;
    bool scroll = false;
};
// The lock keys' state as the toolkit keeps it from the keyboard's own
// notices (no trip to the X server); false when there is no keyboard map.
bool ReadLockKeys(LockKeys& keys);
// Calls `changed(owner)` whenever a lock key changes, whichever program has
// the focus, until StopWatchingLockKeys(owner).
void WatchLockKeys(void (*changed)(void* owner), void* owner);
void StopWatchingLockKeys(void* owner);

// The X window of a shown top-level window; 0 when it has none (not
// realised, or not on X).
unsigned long XWindowOf(const wxWindow& window);
// The toolkit's own X display connection; null when it is not on X.
void* ToolkitXDisplay();

} // namespace frametoolkit
