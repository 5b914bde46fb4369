// A screen cast's frames from PipeWire: raw BGRx (or BGRA, whose alpha means
// nothing here) in shared memory, the newest held.
#include "platform/screencast/PipeWireStream.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::screencast {
namespace {

// Rectangles of damage gathered beyond this are taken as a change of all.
constexpr std::size_t kMostChanges = 256;
// As many as a compositor may say of one frame; fewer are merged by it.
constexpr int kDamagePerFrame = 16;

// The logical pixels [first, end) whose centres lie in the frame's pixels
// [from, to), of `frame` pixels that show `logical` ones, and one more on
// either side for the rounding.
void ToLogical(int from, int to, int frame, int logical, int& first, int& end) {
    if (frame == logical) {
        first = from, end = to;
        return;
    }
    first = std::max(0, int(std::int64_t(from) * logical / frame) - 1);
    end = std::min(logical, int((std::int64_t(to) * logical + frame - 1) / frame) + 1);
}

} // namespace

struct PipeWireStream::Listener {
    spa_hook core{};
    spa_hook stream{};
    spa_hook registry{};
    pw_core_events coreEvents{};
    pw_stream_events streamEvents{};
    pw_registry_events registryEvents{};
    pw_registry* watched = nullptr;
    std::uint32_t node = 0;

    static void Process(void* data) { static_cast<PipeWireStream*>(data)->Process(); }
    static void Param(void* data, std::uint32_t id, const spa_pod* param) {
        if (id == SPA_PARAM_Format && param)
            static_cast<PipeWireStream*>(data)->Negotiated(param);
    }
    static void RemoveBuffer(void* data, pw_buffer* buffer) {
        static_cast<PipeWireStream*>(data)->Removed(buffer);
    }
    static void State(void* data, pw_stream_state, pw_stream_state state, const char* error) {
        auto* self = static_cast<PipeWireStream*>(data);
        if (state == PW_STREAM_STATE_ERROR)
            self->End(std::string("the screen cast failed: ") +
                      (error ? error : "no reason given"));
        else if (state == PW_STREAM_STATE_UNCONNECTED)
            self->End("the screen cast ended");
    }
    static void CoreError(void* data, std::uint32_t id, int, int res, const char* message) {
        if (id == PW_ID_CORE)
            static_cast<PipeWireStream*>(data)->End(
                std::string("the connection to PipeWire ended: ") + (message ? message : "") +
                " (" + std::strerror(-res) + ")");
    }

    // The cast's node went (the portal's backend ended, the session was
    // closed): the stream itself is left waiting, as for a pause.
    static void Removed(void* data, std::uint32_t id) {
        auto* self = static_cast<PipeWireStream*>(data);
        if (id == self->m_listener->node)
            self->End("the screen cast ended");
    }

    Listener() {
        registryEvents.version = PW_VERSION_REGISTRY_EVENTS;
        registryEvents.global_remove = Removed;
        coreEvents.version = PW_VERSION_CORE_EVENTS;
        coreEvents.error = CoreError;
        streamEvents.version = PW_VERSION_STREAM_EVENTS;
        streamEvents.state_changed = State;
        streamEvents.param_changed = Param;
        streamEvents.process = Process;
        streamEvents.remove_buffer = RemoveBuffer;
    }
};

PipeWireStream::PipeWireStream()
    : m_listener(new Listener), m_news(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    static std::once_flag once;
    std::call_once(once, [] {
        pw_init(nullptr, nullptr);
        // Its complaints (no real-time scheduling, no system bus) are no
        // business of a person recording; failures reach them as ours.
        if (!std::getenv("PIPEWIRE_DEBUG"))
            pw_log_set_level(SPA_LOG_LEVEL_NONE);
    });
}

PipeWireStream::~PipeWireStream() {
    if (m_loop) {
        pw_thread_loop_lock(m_loop);
        {
            std::lock_guard lock(m_mutex);
            m_held = nullptr; // goes with the stream
        }
        if (m_stream)
            pw_stream_destroy(m_stream);
        if (m_listener->watched)
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m_listener->watched));
        if (m_core)
            pw_core_disconnect(m_core);
        pw_thread_loop_unlock(m_loop);
        pw_thread_loop_stop(m_loop);
    }
    if (m_context)
        pw_context_destroy(m_context);
    if (m_loop)
        pw_thread_loop_destroy(m_loop);
    delete m_listener;
}

bool PipeWireStream::Connect(FileDescriptor remote, unsigned node) {
    m_loop = pw_thread_loop_new("vistrel-screencast", nullptr);
    if (!m_loop || !(m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0))) {
        End("PipeWire could not be started");
        return false;
    }
    if (pw_thread_loop_start(m_loop) < 0) {
        End("PipeWire's thread could not be started");
        return false;
    }
    pw_thread_loop_lock(m_loop);
    // PipeWire owns the descriptor it is given; ours stays with `remote`.
    m_core = pw_context_connect_fd(m_context, fcntl(remote.Get(), F_DUPFD_CLOEXEC, 3), nullptr, 0);
    if (!m_core) {
        pw_thread_loop_unlock(m_loop);
        End(std::string("the portal's PipeWire remote could not be reached (") +
            std::strerror(errno) + ")");
        return false;
    }
    pw_core_add_listener(m_core, &m_listener->core, &m_listener->coreEvents, this);
    m_listener->node = node;
    m_listener->watched = pw_core_get_registry(m_core, PW_VERSION_REGISTRY, 0);
    if (m_listener->watched)
        pw_registry_add_listener(m_listener->watched, &m_listener->registry,
                                 &m_listener->registryEvents, this);
    m_stream = pw_stream_new(m_core, "Vistrel",
                             pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                               "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    pw_stream_add_listener(m_stream, &m_listener->stream, &m_listener->streamEvents, this);

    std::uint8_t buffer[1024];
    spa_pod_builder b{};
    spa_pod_builder_init(&b, buffer, sizeof buffer);
    spa_rectangle size{1280, 720}, least{1, 1}, most{16384, 16384};
    spa_fraction rate{30, 1}, slowest{0, 1}, fastest{1000, 1};
    const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &least, &most),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest)))};
    const int result = pw_stream_connect(
        m_stream, PW_DIRECTION_INPUT, node,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
        params, 1);
    pw_thread_loop_unlock(m_loop);
    if (result < 0) {
        End(std::string("the screen cast's stream could not be connected (") +
            std::strerror(-result) + ")");
        return false;
    }
    return true;
}

// The format is settled: frames come in shared memory, mapped for us.
void PipeWireStream::Negotiated(const spa_pod* format) {
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(format, &info) < 0)
        return;
    m_width = int(info.size.width);
    m_height = int(info.size.height);
    m_pictureLost = true; // the next picture, of the new size, is taken whole
    std::uint8_t buffer[512];
    spa_pod_builder b{};
    spa_pod_builder_init(&b, buffer, sizeof buffer);
    const int region = int(sizeof(spa_meta_region));
    const spa_pod* params[] = {
        static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd)))),
        // What changed in each frame, where the compositor says it.
        static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_VideoDamage), SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(region * kDamagePerFrame, region, region * kDamagePerFrame)))};
    pw_stream_update_params(m_stream, params, 2);
}

// A frame's damage: its rectangles, in the frame's pixels. A frame without
// a picture changed nothing; one whose picture is spoilt, or that says no
// damage (not even an empty one), cannot tell.
void PipeWireStream::GatherDamage(const spa_buffer& buffer) {
    const spa_data& d = buffer.datas[0];
    if (!d.chunk || d.chunk->size == 0)
        return;
    const spa_meta* meta = spa_buffer_find_meta(&buffer, SPA_META_VideoDamage);
    const std::size_t before = m_damage.size();
    if (meta && !(d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)) {
        const spa_meta_region* r = nullptr;
        spa_meta_for_each(r, meta) {
            if (!spa_meta_region_is_valid(r))
                break;
            m_damage.push_back({r->region.position.x, r->region.position.y,
                                int(r->region.size.width), int(r->region.size.height)});
        }
    }
    if (m_damage.size() == before)
        m_damageUnknown = true;
}

// Takes the newest buffer waiting and holds it, giving back the others and
// the one held before.
void PipeWireStream::Process() {
    pw_buffer* newest = nullptr;
    m_damage.clear();
    m_damageUnknown = false;
    while (pw_buffer* b = pw_stream_dequeue_buffer(m_stream)) {
        if (newest)
            pw_stream_queue_buffer(m_stream, newest);
        newest = b;
        GatherDamage(*b->buffer);
    }
    if (!newest)
        return;
    const spa_data& d = newest->buffer->datas[0];
    const std::size_t rowBytes = std::size_t(m_width) * 4;
    const std::size_t stride =
        d.chunk && d.chunk->stride > 0 ? std::size_t(d.chunk->stride) : rowBytes;
    // A buffer without a picture (nothing changed) or one too small is passed over.
    const bool whole = m_width > 0 && m_height > 0 && d.data && d.chunk && d.chunk->size > 0 &&
                       !(d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) && stride >= rowBytes &&
                       d.chunk->offset + stride * std::size_t(m_height - 1) + rowBytes <= d.maxsize;
    if (!whole) {
        pw_stream_queue_buffer(m_stream, newest);
        m_pictureLost = m_pictureLost || m_damageUnknown || !m_damage.empty();
        return;
    }
    pw_buffer* older = nullptr;
    {
        std::lock_guard lock(m_mutex);
        older = m_held;
        m_held = newest;
        m_newest = {static_cast<const std::uint8_t*>(d.data) + d.chunk->offset, stride, m_width,
                    m_height};
        if (++m_frames == 1)
            Tell();
        if (m_pictureLost || m_damageUnknown || m_changed.size() + m_damage.size() > kMostChanges) {
            m_changedAll = true;
            m_changed.clear();
        } else if (!m_changedAll) {
            m_changed.insert(m_changed.end(), m_damage.begin(), m_damage.end());
        }
        m_pictureLost = false;
    }
    if (older)
        pw_stream_queue_buffer(m_stream, older);
}

// The stream takes its buffers back (a new format, its end): the picture
// held is kept as a copy, so grabs still have the screen as it last was.
void PipeWireStream::Removed(pw_buffer* buffer) {
    std::lock_guard lock(m_mutex);
    if (buffer != m_held)
        return;
    const std::size_t rowBytes = std::size_t(m_newest.width) * 4;
    std::vector<std::uint8_t> kept(rowBytes * std::size_t(m_newest.height));
    for (int row = 0; row < m_newest.height; ++row)
        std::memcpy(kept.data() + rowBytes * std::size_t(row),
                    m_newest.pixels + m_newest.stride * std::size_t(row), rowBytes);
    m_kept.swap(kept);
    m_newest.pixels = m_kept.data();
    m_newest.stride = rowBytes;
    m_held = nullptr;
}

void PipeWireStream::End(const std::string& why) {
    std::lock_guard lock(m_mutex);
    if (!m_ended)
        m_error = why;
    m_ended = true;
    Tell();
}

// From PipeWire's thread to the main loop.
void PipeWireStream::Tell() const {
    const std::uint64_t one = 1;
    // Fails only where the counter is full: the news is there already.
    const ssize_t written = ::write(m_news.Get(), &one, sizeof one);
    static_cast<void>(written);
}

void PipeWireStream::TakeNews() const {
    std::uint64_t told = 0;
    // Fails only where there is no news left to take.
    const ssize_t read = ::read(m_news.Get(), &told, sizeof told);
    static_cast<void>(read);
}

bool PipeWireStream::HasPicture() const {
    std::lock_guard lock(m_mutex);
    return m_frames > 0;
}

bool PipeWireStream::Copy(std::uint8_t* dest, std::size_t destStride, int width, int height, int sx,
                          int sy, int logicalWidth, int logicalHeight) const {
    std::lock_guard lock(m_mutex);
    if (m_ended)
        return false;
    const ScreenFrame& f = m_newest;
    const int x0 = std::max(0, sx), y0 = std::max(0, sy);
    const int x1 = std::min(logicalWidth, sx + width), y1 = std::min(logicalHeight, sy + height);
    if (x0 >= x1 || f.width <= 0)
        return true;
    // The frame's column and row under the centre of a logical pixel.
    const auto Across = [](int logical, int frame, int pixels) {
        return int((2 * std::int64_t(logical) + 1) * frame / (2 * std::int64_t(pixels)));
    };
    std::vector<int> columns;
    if (f.width != logicalWidth)
        for (int x = x0; x < x1; ++x)
            columns.push_back(Across(x, f.width, logicalWidth) * 4);
    for (int y = y0; y < y1; ++y) {
        const int row = f.height == logicalHeight ? y : Across(y, f.height, logicalHeight);
        const std::uint8_t* from = f.pixels + f.stride * std::size_t(row);
        std::uint8_t* to = dest + destStride * std::size_t(y - sy) + std::size_t(x0 - sx) * 4;
        if (columns.empty())
            std::memcpy(to, from + std::size_t(x0) * 4, std::size_t(x1 - x0) * 4);
        else
            for (std::size_t i = 0; i < columns.size(); ++i)
                std::memcpy(to + i * 4, from + columns[i], 4);
        // The fourth byte differs over X windows and elsewhere, meaning nothing.
        for (int x = x0; x < x1; ++x, to += 4)
            to[3] = 0;
    }
    return true;
}

ScreenChange PipeWireStream::TakeChange(int logicalWidth, int logicalHeight) {
    std::lock_guard lock(m_mutex);
    ScreenChange change;
    change.all = m_changedAll || m_ended || m_newest.width <= 0;
    for (const Placement& p : m_changed) {
        if (change.all)
            break;
        int left = 0, top = 0, right = 0, bottom = 0;
        ToLogical(std::max(0, p.x), std::min(m_newest.width, p.x + p.width), m_newest.width,
                  logicalWidth, left, right);
        ToLogical(std::max(0, p.y), std::min(m_newest.height, p.y + p.height), m_newest.height,
                  logicalHeight, top, bottom);
        if (right > left && bottom > top)
            change.parts.push_back(RECT{left, top, right, bottom});
    }
    m_changed.clear();
    m_changedAll = false;
    return change;
}

int PipeWireStream::Width() const {
    std::lock_guard lock(m_mutex);
    return m_newest.width;
}

int PipeWireStream::Height() const {
    std::lock_guard lock(m_mutex);
    return m_newest.height;
}

bool PipeWireStream::Ended() const {
    std::lock_guard lock(m_mutex);
    return m_ended;
}

std::string PipeWireStream::Error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

} // namespace platform::screencast
