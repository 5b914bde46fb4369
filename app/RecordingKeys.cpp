// The recording's keys on the whole display.
#include "app/RecordingKeys.h"

#include "res/Resource.h"

#include <X11/keysym.h>

namespace {

using platform::window::GlobalKeys;

// Takes three key combinations for the whole display at construction, keeps the names of those
// refused, and words them as one message on request.
constexpr struct {
    unsigned long key;
    const char* name;
    int command;
} kKeys[] = {{XK_F10, "Ctrl+Shift+F10", ID_RECORD_START},
             {XK_F12, "Ctrl+Shift+F12", ID_RECORD_PAUSE},
             {XK_F11, "Ctrl+Shift+F11", ID_RECORD_STOP}};

} // namespace

RecordingKeys::RecordingKeys(std::function<void(int command)> run) : m_keys(std::move(run)) {
    // A refused key does not stop the rest from being taken; names are kept in table order.
    for (const auto& k : kKeys)
        if (!m_keys.Take(k.command, k.key, GlobalKeys::kControl | GlobalKeys::kShift))
            m_held.push_back(k.name);
}

std::string RecordingKeys::HeldMessage() const {
    if (m_held.empty())
        return "";
    std::string keys = m_held[0];
    // The last name is joined by " and ", earlier ones by ", ", so three held keys read "A, B and
    // C".
    for (std::size_t i = 1; i < m_held.size(); ++i)
        keys += (i + 1 == m_held.size() ? " and " : ", ") + m_held[i];
    const bool one = m_held.size() == 1;
    return keys + (one ? " is" : " are") + " held by another program, so " +
           (one ? "it does" : "they do") +
           " not reach Vistrel. The toolbar's Start, Pause and Stop buttons still work.";
}
