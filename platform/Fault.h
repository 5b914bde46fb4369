// Fault injection: lets a test make a named platform call fail.
//
// Inert unless a test arms it: every service asks `Hit(name)` before doing its
// work, which costs one relaxed atomic load while nothing is armed.
#pragma once

#include <string_view>

namespace platform::fault {

// Makes the calls named `call` fail: the first `skip` calls pass, the next
// `count` fail, later ones pass again.
void Arm(std::string_view call, int skip = 0, int count = 1);

// Forgets everything armed.
void Disarm();

// True when this call of `call` must fail. Thread-safe.
bool Hit(std::string_view call);

// How often `call` was asked about since it was armed (0 when not armed).
int Calls(std::string_view call);

// Arms a fault for the lifetime of the guard, and disarms everything after.
class Scoped {
public:
    explicit Scoped(std::string_view call, int skip = 0, int count = 1) { Arm(call, skip, count); }
    ~Scoped() { Disarm(); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
};

} // namespace platform::fault
