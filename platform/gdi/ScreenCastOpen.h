// Opens the portal's screen cast for grabs of the screen, with the pointer
// as grabs are to show it.
#pragma once

#include <string>

namespace platform::gdi {

// Empty when the cast is open, else why not.
std::string OpenScreenCast();
// Whether the cast is open for a grab, opening it if it is not.
bool ScreenCastReady();

} // namespace platform::gdi
