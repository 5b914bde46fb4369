// The recording's keys, which work whichever window has the focus:
// Ctrl+Shift+F10 starts or resumes, Ctrl+Shift+F12 pauses, Ctrl+Shift+F11
// stops. A key another program already holds stays with it; the others work.
#pragma once

#include "platform/window/GlobalKeys.h"

#include <functional>
#include <string>
#include <vector>

class RecordingKeys {
public:
    // `run` gets the command of each key pressed (ID_RECORD_START...).
    explicit RecordingKeys(std::function<void(int command)> run);

    // What to tell the person of the keys that another program holds; empty
    // when every key is ours.
    std::string HeldMessage() const;

private:
    platform::window::GlobalKeys m_keys;
    std::vector<std::string> m_held;
};
