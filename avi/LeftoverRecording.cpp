// Recordings left in the temporary-files folder.
#include "avi/LeftoverRecording.h"

#include "avi/MovieRate.h"
#include "avi/TempMovie.h"
#include "platform/kernel/Kernel.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// An empty leftover this young may be a recording that is being created
// this instant (its lock follows its creation at once).
constexpr std::time_t kYoungSeconds = 60;

// The streams of an opened leftover, released on every path.
struct OpenedMovie {
    PAVIFILE file = nullptr;
    PAVISTREAM video = nullptr;
    PAVISTREAM sound = nullptr;
    AVISTREAMINFO videoInfo{};
    AVISTREAMINFO soundInfo{};

    HRESULT Open(const std::string& path) {
        if (HRESULT hr = AVIFileOpen(&file, path.c_str(), 0, nullptr); hr != AVIERR_OK)
            return hr;
        if (HRESULT hr = AVIFileGetStream(file, &video, streamtypeVIDEO, 0); hr != AVIERR_OK)
            return hr;
        AVIStreamInfo(video, &videoInfo, sizeof videoInfo);
        if (AVIFileGetStream(file, &sound, streamtypeAUDIO, 0) == AVIERR_OK)
            AVIStreamInfo(sound, &soundInfo, sizeof soundInfo);
        return AVIERR_OK;
    }
    std::uint64_t SoundSamples() const { return sound ? soundInfo.dwLength : 0; }
    // The rate it was recorded at: the pace its header last noted. Not the
    // sound's: a recording cut off has its last second of sound still in the
    // device's buffer, so its sound ends early, in step where it is there.
    vistrel::Fraction Rate() const {
        if (videoInfo.dwRate == 0 || videoInfo.dwScale == 0)
            return vistrel::Fraction{15, 1};
        return vistrel::Reduced(videoInfo.dwRate, videoInfo.dwScale);
    }
    ~OpenedMovie() {
        if (sound)
            AVIStreamRelease(sound);
        if (video)
            AVIStreamRelease(video);
        if (file)
            AVIFileRelease(file);
    }
};

std::time_t CreationTime(const std::string& path, std::time_t fallback) {
    struct statx sx {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        return std::time_t(sx.stx_btime.tv_sec);
    return fallback;
}

} // namespace

std::vector<CLeftoverRecording> CLeftoverRecording::Find() {
    std::vector<CLeftoverRecording> found;
    char folder[1024];
    const DWORD length = GetTempPath(sizeof folder, folder);
    if (length == 0 || length >= sizeof folder)
        return found;
    DIR* dir = opendir(folder);
    if (!dir)
        return found;
    while (const dirent* entry = readdir(dir)) {
        if (!vistrel::IsTempMovieName(entry->d_name))
            continue;
        const std::string path = std::string(folder) + entry->d_name;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat st {};
        // Held by a live recording (or by another program saving it), or
        // empty and being created: not ours to touch.
        const bool young = fstat(fd, &st) == 0 && st.st_size == 0 &&
                           std::time(nullptr) - st.st_mtime < kYoungSeconds;
        if (!S_ISREG(st.st_mode) || young || flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        CLeftoverRecording leftover(path, fd);
        leftover.Read();
        leftover.m_recordedAt =
            CreationTime(path, st.st_mtime - std::time_t(leftover.m_lengthMs / 1000));
        found.push_back(std::move(leftover));
    }
    closedir(dir);
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.m_recordedAt < b.m_recordedAt; });
    return found;
}

CLeftoverRecording::CLeftoverRecording(std::string path, int lock)
    : m_path(std::move(path)), m_lock(lock) {}

CLeftoverRecording::~CLeftoverRecording() {
    Unlock();
}

CLeftoverRecording::CLeftoverRecording(CLeftoverRecording&& other) noexcept
    : m_path(std::move(other.m_path)), m_lock(std::exchange(other.m_lock, -1)),
      m_frames(other.m_frames), m_soundSamples(other.m_soundSamples),
      m_recordedAt(other.m_recordedAt), m_lengthMs(other.m_lengthMs) {}

CLeftoverRecording& CLeftoverRecording::operator=(CLeftoverRecording&& other) noexcept {
    if (this != &other) {
        Unlock();
        m_path = std::move(other.m_path);
        m_lock = std::exchange(other.m_lock, -1);
        m_frames = other.m_frames;
        m_soundSamples = other.m_soundSamples;
        m_recordedAt = other.m_recordedAt;
        m_lengthMs = other.m_lengthMs;
    }
    return *this;
}

void CLeftoverRecording::Unlock() {
    if (m_lock >= 0)
        close(m_lock);
    m_lock = -1;
}

void CLeftoverRecording::Read() {
    OpenedMovie movie;
    if (movie.Open(m_path) != AVIERR_OK)
        return;
    m_frames = LONG(movie.videoInfo.dwLength);
    m_soundSamples = movie.SoundSamples();
    const vistrel::Fraction rate = movie.Rate();
    m_lengthMs = DWORD(std::uint64_t(m_frames) * 1000 * rate.den / rate.num);
}

std::string CLeftoverRecording::Describe() const {
    char when[64] = "";
    std::tm local{};
    if (localtime_r(&m_recordedAt, &local))
        std::strftime(when, sizeof when, "%d %b %Y %H:%M", &local);
    const DWORD seconds = (m_lengthMs + 500) / 1000;
    char length[32];
    std::snprintf(length, sizeof length, "%u:%02u", unsigned(seconds / 60), unsigned(seconds % 60));
    return std::string(when) + ", " + length;
}

std::string CLeftoverRecording::FreeNameIn(const std::string& folder) const {
    char stamp[32] = "";
    std::tm local{};
    if (localtime_r(&m_recordedAt, &local))
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    std::string base = folder.empty() ? "." : folder;
    if (base.back() != '/')
        base += '/';
    base += std::string("vistrel-") + stamp;
    for (int n = 1;; ++n) {
        const std::string name = base + (n == 1 ? "" : "-" + std::to_string(n)) + ".avi";
        struct stat st {};
        if (lstat(name.c_str(), &st) != 0 && errno == ENOENT)
            return name;
    }
}

HRESULT CLeftoverRecording::SaveAs(const std::string& path, AVISAVECALLBACK progress,
                                   std::string& error) {
    OpenedMovie movie;
    SetLastFileErrno(0);
    HRESULT hr = movie.Open(m_path);
    PAVISTREAM editable = nullptr;
    if (hr == AVIERR_OK)
        hr = CreateEditableStream(&editable, movie.video);
    if (hr == AVIERR_OK) {
        AVISTREAMINFO info = movie.videoInfo;
        const vistrel::Fraction rate = movie.Rate();
        info.dwRate = rate.num;
        info.dwScale = rate.den;
        EditStreamSetInfo(editable, &info, sizeof info);
        hr = movie.SoundSamples() > 0
                 ? AVISave(path.c_str(), nullptr, progress, 2, editable, nullptr, movie.sound,
                           nullptr)
                 : AVISave(path.c_str(), nullptr, progress, 1, editable, nullptr);
    }
    if (editable)
        AVIStreamRelease(editable);
    if (hr != AVIERR_OK) {
        const int errorNumber = LastFileErrno();
        error = errorNumber ? SystemErrorText(errorNumber)
                : hr == AVIERR_BADFORMAT || hr == AVIERR_NODATA
                    ? "it holds no movie that can be read"
                    : "the movie could not be written";
        return hr;
    }
    Discard(); // the copy is complete and on disk
    return AVIERR_OK;
}

void CLeftoverRecording::Discard() {
    unlink(m_path.c_str());
    Unlock();
}
