// The frames of a screen cast, received from PipeWire on a thread of its
// own. Frames come only when the screen changes; the newest is kept, so a
// reader always has the screen as it last was. It is kept as the stream's
// own buffer, held until a newer one comes: a screen that changes at the
// monitor's rate costs no copy of frames that nobody grabs. What each frame
// changed (the compositor's damage) is gathered until it is taken.
#pragma once

#include "platform/ScreenSource.h"
#include "platform/kernel/FileDescriptor.h"
#include "platform/screencast/Placement.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct pw_buffer;
struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct spa_buffer;
struct spa_pod;

namespace platform::screencast {

// A picture of the monitor: 32-bit pixels, blue, green, red and a byte
// that means nothing, rows top-down, held elsewhere.
struct ScreenFrame {
    const std::uint8_t* pixels = nullptr;
    std::size_t stride = 0;
    int width = 0, height = 0;
};

class PipeWireStream {
public:
    PipeWireStream();
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;
    ~PipeWireStream();

    // Connects to `node` through the portal's remote. False with Error().
    bool Connect(FileDescriptor remote, unsigned node);
    // A descriptor that turns readable when the first frame has come or
    // the stream has ended, for the main loop to watch; reading it takes
    // the news back.
    int NewsFd() const { return m_news.Get(); }
    void TakeNews() const;
    // Whether a frame has come.
    bool HasPicture() const;
    // Copies `width` x `height` pixels from (sx, sy) of the monitor in the
    // newest frame into `dest` (`destStride` bytes a row), clipped to the
    // monitor; only the area is copied. The area is in the monitor's logical
    // pixels, of which it has `logicalWidth` x `logicalHeight`: a frame with
    // more (a scaled monitor) gives the pixel under the centre of each.
    // False once the stream has ended (Error() says why).
    bool Copy(std::uint8_t* dest, std::size_t destStride, int width, int height, int sx, int sy,
              int logicalWidth, int logicalHeight) const;
    // What the frames that came since the last call changed, in the
    // monitor's logical pixels as Copy takes them (a scaled monitor's
    // changes cover every logical pixel whose centre they touch).
    ScreenChange TakeChange(int logicalWidth, int logicalHeight);
    // The newest frame's size; 0 before the first.
    int Width() const;
    int Height() const;
    std::string Error() const;
    bool Ended() const;

private:
    struct Listener; // PipeWire's hooks and event tables, calling the below
    friend struct Listener;
    void Process();
    void Negotiated(const spa_pod* format);
    void Removed(pw_buffer* buffer);
    void End(const std::string& why);
    void Tell() const;
    // Adds what `buffer` changed to what is gathered (the loop's thread).
    void GatherDamage(const spa_buffer& buffer);

    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_stream* m_stream = nullptr;
    Listener* m_listener = nullptr;

    FileDescriptor m_news;
    mutable std::mutex m_mutex;
    // Guarded by m_mutex: the newest frame, in the buffer held or, once the
    // stream took that back, in a copy.
    ScreenFrame m_newest;
    pw_buffer* m_held = nullptr;
    std::vector<std::uint8_t> m_kept;
    std::uint64_t m_frames = 0;
    // The loop's thread: what the frames dequeued in one go changed, or
    // that they cannot tell (no damage said, a picture spoilt); a change
    // came whose picture is not held (so the next is taken whole).
    std::vector<Placement> m_damage;
    bool m_damageUnknown = false;
    bool m_pictureLost = false;
    // Guarded by m_mutex: gathered since the last TakeChange, in the
    // frames' pixels; everything changed (at first, after a picture lost
    // or a new size).
    std::vector<Placement> m_changed;
    bool m_changedAll = true;
    int m_width = 0, m_height = 0; // the negotiated size (the loop's thread)
    bool m_ended = false;
    std::string m_error;
};

} // namespace platform::screencast
