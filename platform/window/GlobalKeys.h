// Keys taken on the whole display: a passive grab on the root window, so a
// press reaches the program whichever window has the focus. Each key is
// taken with Num Lock and Caps Lock in every state, since X counts them as
// modifiers and a grab matches its modifiers exactly.
#pragma once

#include <functional>
#include <vector>

struct _XDisplay;
union _XEvent;

namespace platform::window {

class GlobalKeys {
public:
    using Handler = std::function<void(int id)>;
    // The modifiers, as X counts them.
    enum Modifier : unsigned { kShift = 1u << 0, kControl = 1u << 2 };

    // `pressed` gets the id of each key taken here when it is pressed.
    explicit GlobalKeys(Handler pressed);
    // Lets go of every key taken.
    ~GlobalKeys();
    GlobalKeys(const GlobalKeys&) = delete;
    GlobalKeys& operator=(const GlobalKeys&) = delete;

    // Takes `keysym` with `modifiers` (kControl | kShift...). False when
    // another program holds the key or no display is open: nothing is taken then.
    bool Take(int id, unsigned long keysym, unsigned modifiers);

    // An event of the display: true when it is the press of a key taken by
    // a live GlobalKeys, which has been handled then. Called by the window
    // events' dispatch.
    static bool Dispatch(const _XEvent& event);

private:
    struct Taken {
        int id;
        unsigned code;
        unsigned modifiers;
    };
    void Release(const Taken& key) const;

    Handler m_pressed;
    _XDisplay* m_dpy = nullptr;
    unsigned long m_root = 0;
    unsigned m_numLock = 0; // the modifier Num Lock sets on this display
    std::vector<Taken> m_taken;
};

} // namespace platform::window
