// Opens the portal's screen cast for grabs of the screen, with the pointer
// as grabs are to show it.
#pragma once

#include <string>

namespace platform::gdi {

// Empty when the cast is open, else why not.
std::string OpenScreenCast();

} // namespace platform::gdi
