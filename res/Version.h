// The program's version texts, as its version block carries them.
#pragma once

constexpr const char* kFileVersion = "2, 0, 0, 1";
constexpr const char* kProductVersion = "2, 0, 0, 1";
constexpr const char* kFileDescription = "Quillon";
constexpr const char* kProductName = "Quillon";
