// Waiting in tests: for a condition, polled, and (where nothing can be
// watched) for a stretch of time.
#pragma once

#include <functional>

namespace testsupport {

// Generous: a loaded machine runs two suites at a time.
constexpr int kWaitMs = 20000;

// Polls `ready` every 20 ms until it holds or `milliseconds` have passed;
// whether it held.
bool WaitUntil(const std::function<bool()>& ready, int milliseconds = kWaitMs);

// Lets `ms` milliseconds pass: for what a test does at a moment of the
// recording's time, not for something it could watch instead.
void SleepMs(int ms);

} // namespace testsupport
