// Fault injection: the table of armed calls.
#include "platform/Fault.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace platform::fault {
namespace {

// `calls` numbers the calls from 0; those from `skip` up to but excluding `skip + count` fail.
struct Armed {
    int skip = 0;
    int count = 0;
    int calls = 0;
};

// Lets Hit return without taking the mutex while nothing is armed.
std::atomic<bool> g_anyArmed{false};
std::mutex g_mutex;
// The transparent comparison lets a string_view be looked up without building a string.
std::map<std::string, Armed, std::less<>> g_armed;

} // namespace

void Arm(std::string_view call, int skip, int count) {
    std::lock_guard lock(g_mutex);
    // Arming a name again replaces its record, so its count restarts at 0.
    g_armed[std::string(call)] = Armed{skip, count, 0};
    g_anyArmed.store(true, std::memory_order_release);
}

void Disarm() {
    std::lock_guard lock(g_mutex);
    g_armed.clear();
    g_anyArmed.store(false, std::memory_order_release);
}

bool Hit(std::string_view call) {
    if (!g_anyArmed.load(std::memory_order_acquire))
        return false;
    std::lock_guard lock(g_mutex);
    auto it = g_armed.find(call);
    if (it == g_armed.end())
        return false;
    Armed& a = it->second;
    // Passing calls count as well: with skip 2 and count 1, calls 0 and 1 pass, 2 fails and 3
    // passes.
    const int n = a.calls++;
    return n >= a.skip && n < a.skip + a.count;
}

int Calls(std::string_view call) {
    std::lock_guard lock(g_mutex);
    auto it = g_armed.find(call);
    // Disarm drops the counts too, so they must be read before it.
    return it == g_armed.end() ? 0 : it->second.calls;
}

} // namespace platform::fault
