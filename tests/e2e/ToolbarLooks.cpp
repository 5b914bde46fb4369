// Toolbar enabling from the looks of the buttons.
#include "tests/e2e/ToolbarLooks.h"

#include <chrono>
#include <cstdlib>

namespace e2e {
namespace {

bool Same(const testsupport::Picture& a, const testsupport::Picture& b) {
    return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

// How long the pictures must stay unchanged before they are learned, and how long to wait before
// the pointer is sent to rest again.
constexpr auto kSteady = std::chrono::milliseconds(400);
constexpr auto kRestAgain = std::chrono::milliseconds(1000);

} // namespace

// The look learned for the same state decides if there is one. Otherwise the picture only has to
// differ from the opposite look, and with neither learned anything matches.
bool ToolbarLooks::Matches(const Looks& looks, bool enabled,
                           const testsupport::Picture& now) const {
    const auto& same = enabled ? looks.enabled : looks.disabled;
    const auto& opposite = enabled ? looks.disabled : looks.enabled;
    if (same)
        return Same(*same, now);
    if (opposite)
        return !Same(*opposite, now);
    return true;
}

std::string ToolbarLooks::Expect(const std::vector<std::pair<Tool, bool>>& enabling, int ms) {
    if (!m_program.RestPointer())
        return "xdotool could not move the pointer";
    // `before` starts empty, so the first round counts as a change and the steady time runs from
    // there.
    std::vector<testsupport::Picture> now(enabling.size()), before;
    auto steadySince = std::chrono::steady_clock::now();
    auto rested = steadySince;
    std::string mismatch;
    const bool matched = WaitUntil(
        [&] {
            for (std::size_t i = 0; i < enabling.size(); ++i)
                now[i] = m_program.Screen().Snapshot(m_program.ToolCell(enabling[i].first));
            const auto t = std::chrono::steady_clock::now();
            // A button can keep the look of the pointer over it when its window
            // left the screen under the pointer: the pointer passes again.
            if (t - rested > kRestAgain) {
                m_program.RestPointer();
                rested = t;
            }
            // The sizes are compared first because std::equal would read past the end of an empty
            // `before`.
            if (before.size() != now.size() ||
                !std::equal(now.begin(), now.end(), before.begin(), Same))
                steadySince = t;
            before = now;
            mismatch.clear();
            bool learning = false;
            for (std::size_t i = 0; i < enabling.size(); ++i) {
                const auto& [tool, enabled] = enabling[i];
                const Looks& looks = m_looks[tool];
                // One button without a look for its expected state is enough to make the whole
                // toolbar hold still for kSteady; when all are known, a match returns at once.
                learning = learning || !(enabled ? looks.enabled : looks.disabled);
                if (!Matches(looks, enabled, now[i]))
                    mismatch += std::string(" ") + ToolName(tool) +
                                (enabled ? " looks disabled;" : " looks enabled;");
            }
            return mismatch.empty() && (!learning || t - steadySince >= kSteady);
        },
        ms);
    if (!matched && std::getenv("VISTREL_E2E_SHOTS"))
        testsupport::RunCommand("DISPLAY=" + m_program.Screen().Name() + " import -window root " +
                                std::getenv("VISTREL_E2E_SHOTS"));
    // No mismatch here means that the looks fitted but did not stay unchanged long enough to be
    // learned.
    if (!matched)
        return mismatch.empty() ? "the toolbar did not settle" : mismatch;
    // Looks are stored only after a match, so a failed call teaches nothing. `now` still holds the
    // pictures of the last round, the ones that matched.
    for (std::size_t i = 0; i < enabling.size(); ++i) {
        Looks& looks = m_looks[enabling[i].first];
        (enabling[i].second ? looks.enabled : looks.disabled) = now[i];
    }
    return "";
}

} // namespace e2e
