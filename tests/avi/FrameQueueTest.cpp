// The frame queue copies into a slot only the rows in which the slot's copy
// differs from the frame handed in: those the frame changed, and those the
// frames before it changed while the slot held an older frame. Each writer
// call must see the frame exactly as it was handed in.
#include "avi/FrameQueue.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr LONG kRows = 6;
constexpr int kRowBytes = 4; // one 32-bit pixel a row

using Frame = std::vector<BYTE>;

// A writer that keeps what it was given, and writes only as far as the
// test lets it: the frames before stay in their slots meanwhile.
class HeldWriter {
public:
    HRESULT Write(const BYTE* bits, LONG frame = 0) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_allowed > m_written.size(); });
        m_written.push_back(bits ? Frame(bits, bits + kRows * kRowBytes) : Frame{});
        m_where.emplace_back(frame, std::this_thread::get_id());
        m_changed.notify_all();
        return AVIERR_OK;
    }
    std::size_t Count() {
        std::lock_guard lock(m_mutex);
        return m_written.size();
    }
    // The frame index of each write, and the thread that wrote it.
    std::vector<std::pair<LONG, std::thread::id>> Where() {
        std::lock_guard lock(m_mutex);
        return m_where;
    }
    void Allow(std::size_t writes) {
        std::lock_guard lock(m_mutex);
        m_allowed = writes;
        m_changed.notify_all();
    }
    const std::vector<Frame>& Written() const { return m_written; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_allowed = 0;
    std::vector<Frame> m_written;
    std::vector<std::pair<LONG, std::thread::id>> m_where;
};

// The frame with top-down row `row` set to `value`.
void SetRow(Frame& frame, LONG row, BYTE value, bool bottomUp) {
    const LONG at = bottomUp ? kRows - 1 - row : row;
    std::fill_n(frame.begin() + at * kRowBytes, kRowBytes, value);
}

// The frames' format: one 32-bit pixel a row.
BITMAPINFOHEADER Format(bool bottomUp) {
    BITMAPINFOHEADER format{};
    format.biWidth = 1;
    format.biHeight = bottomUp ? kRows : -kRows;
    format.biBitCount = 32;
    format.biSizeImage = kRows * kRowBytes;
    return format;
}

struct Layout {
    bool bottomUp;
    std::size_t slots; // one for frames as large as a 4K screen's
};

void PrintTo(const Layout& l, std::ostream* os) {
    *os << (l.bottomUp ? "bottom-up, " : "top-down, ") << l.slots << " slots";
}

class FrameQueueRows : public ::testing::TestWithParam<Layout> {};

} // namespace

// The writer held so that each frame goes into the slot the frame `slots`
// before it left: with two, every slot misses a frame's rows.
TEST_P(FrameQueueRows, EveryWriteIsTheFrameHandedIn) {
    const bool bottomUp = GetParam().bottomUp;
    const std::size_t slots = GetParam().slots;
    HeldWriter writer;
    vistrel::FrameQueue queue;
    queue.Start(Format(bottomUp), slots,
                [&](const BYTE* bits, const ChangedRows&, LONG, std::string&) {
                    return writer.Write(bits);
                });
    Frame frame(kRows * kRowBytes, 0);
    std::vector<Frame> handed;
    std::string why;
    // Rows changed at each step; the first frame is all new.
    const std::vector<ChangedRows> steps{{0, kRows}, {1, 2}, {4, 6}, {0, 1}, {2, 4}, {5, 6}};
    for (std::size_t n = 0; n < steps.size(); ++n) {
        for (LONG row = steps[n].first; row < steps[n].end; ++row)
            SetRow(frame, row, BYTE(10 * (n + 1) + row), bottomUp);
        handed.push_back(frame);
        // Room for this frame: the one `slots` before it is written.
        writer.Allow(n >= slots ? n - slots + 1 : 0);
        ASSERT_EQ(queue.PushFrame(frame.data(), steps[n], LONG(n), why), AVIERR_OK) << why;
    }
    writer.Allow(steps.size());
    ASSERT_EQ(queue.Finish(why), AVIERR_OK) << why;
    ASSERT_EQ(writer.Written().size(), handed.size());
    for (std::size_t n = 0; n < handed.size(); ++n)
        EXPECT_EQ(writer.Written()[n], handed[n]) << "frame " << n;
}

INSTANTIATE_TEST_SUITE_P(Layouts, FrameQueueRows,
                         ::testing::Values(Layout{true, 2}, Layout{false, 2}, Layout{true, 1},
                                           Layout{false, 1}),
                         [](const auto& test) {
                             return std::string(test.param.bottomUp ? "BottomUp" : "TopDown") +
                                    std::to_string(test.param.slots) + "Slots";
                         });

// Repeats keep their place among the frames: one behind a frame not yet
// written waits its turn on the worker; one with nothing queued before it
// is written at once by the recording thread. A failure that such a repeat
// meets is its own result, said once.
TEST(FrameQueueRepeats, KeepTheirPlaceAndTheirFailure) {
    HeldWriter writer;
    const auto recording = std::this_thread::get_id();
    std::atomic<bool> failNext{false};
    vistrel::FrameQueue queue;
    queue.Start(Format(false), 2,
                [&](const BYTE* bits, const ChangedRows&, LONG frame, std::string& w) {
                    if (failNext) {
                        w = "the disk is full";
                        return HRESULT(AVIERR_FILEWRITE);
                    }
                    return writer.Write(bits, frame);
                });
    const Frame frame(kRows * kRowBytes, 7);
    std::string why;
    ASSERT_EQ(queue.PushFrame(frame.data(), {}, 0, why), AVIERR_OK);
    ASSERT_EQ(queue.PushRepeat(1, why), AVIERR_OK); // behind frame 0, held
    writer.Allow(2);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return writer.Count() == 2; }, 5000));
    writer.Allow(3);
    ASSERT_EQ(queue.PushRepeat(2, why), AVIERR_OK); // nothing queued: at once
    ASSERT_EQ(writer.Count(), 3u);
    const auto where = writer.Where();
    for (LONG n = 0; n < 3; ++n) {
        EXPECT_EQ(where[std::size_t(n)].first, n);
        EXPECT_EQ(where[std::size_t(n)].second == recording, n == 2) << n;
    }

    failNext = true;
    EXPECT_EQ(queue.PushRepeat(3, why), AVIERR_FILEWRITE);
    EXPECT_EQ(why, "the disk is full");
    why.clear();
    EXPECT_EQ(queue.PushRepeat(4, why), AVIERR_FILEWRITE);
    EXPECT_EQ(queue.Finish(why), AVIERR_OK) << "said once";
    EXPECT_EQ(why, "");
}
