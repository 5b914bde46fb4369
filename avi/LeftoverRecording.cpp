// Recordings left in the temporary-files folder.
#include "avi/LeftoverRecording.h"

#include "avi/TempMovie.h"
#include "platform/kernel/Kernel.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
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
// Names tried for a saved leftover before giving up.
constexpr int kMostNames = 1000;

// The streams of an opened leftover, released on every path.
struct OpenedMovie {
    PAVIFILE file = nullptr;
    PAVISTREAM video = nullptr;
    PAVISTREAM sound = nullptr;
    AVISTREAMINFO videoInfo{};
    AVISTREAMINFO soundInfo{};

    HRESULT Open(int fd) {
        if (HRESULT hr = AVIFileOpenDescriptor(&file, fd); hr != AVIERR_OK)
            return hr;
        if (HRESULT hr = AVIFileGetStream(file, &video, streamtypeVIDEO, 0); hr != AVIERR_OK)
            return hr;
        AVIStreamInfo(video, &videoInfo, sizeof videoInfo);
        if (AVIFileGetStream(file, &sound, streamtypeAUDIO, 0) == AVIERR_OK)
            AVIStreamInfo(sound, &soundInfo, sizeof soundInfo);
        return AVIERR_OK;
    }
    std::uint64_t SoundSamples() const { return sound ? soundInfo.dwLength : 0; }
    // A PCM stream's rate is its sample rate times its block, over its block.
    std::uint64_t SamplesPerSec() const {
        return sound && soundInfo.dwScale ? soundInfo.dwRate / soundInfo.dwScale : 0;
    }
    // The pace its header last noted, or the one it began with where only
    // the copy of its header was whole.
    vistrel::Fraction Pace() const {
        const double fps = videoInfo.dwScale ? double(videoInfo.dwRate) / videoInfo.dwScale : 0;
        if (!(fps >= 0.1 && fps <= 1000))
            return vistrel::Fraction{15, 1};
        return vistrel::Reduced(videoInfo.dwRate, videoInfo.dwScale);
    }
    vistrel::CutOffTiming Timing() const {
        const LONG before = sound ? AVIStreamSamplesBefore(video, sound) : 0;
        return vistrel::CutOffMovieTiming(videoInfo.dwLength, before > 0 ? before : 0,
                                          SoundSamples(), SamplesPerSec(), Pace());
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

std::time_t CreationTime(int fd, std::time_t fallback) {
    struct statx sx {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        return std::time_t(sx.stx_btime.tv_sec);
    return fallback;
}

// Why the movie could not be opened, as a clause.
std::string OpenProblem(HRESULT hr) {
    if (hr == AVIERR_BADFORMAT)
        return "its header is damaged and no whole copy of it is left";
    const int error = LastFileErrno();
    return "it cannot be read (" +
           (error ? SystemErrorText(error) : std::string("the file could not be read")) + ")";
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
    while (const dirent* entry = readdir(dir))
        if (vistrel::IsTempMovieName(entry->d_name))
            Examine(std::string(folder) + entry->d_name, found);
    closedir(dir);
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.m_recordedAt < b.m_recordedAt; });
    return found;
}

// Adds the file at `path` to `found` when it is a leftover of the caller's
// own that nothing holds.
bool CLeftoverRecording::Examine(const std::string& path, std::vector<CLeftoverRecording>& found) {
    // Not waiting: a FIFO planted under the name would hold the program up
    // for ever; not following: a link would lead to a file that is no
    // leftover.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
            return false; // gone, or not ours
        CLeftoverRecording leftover(path, -1);
        leftover.m_content = Content::Unreadable;
        leftover.m_problem = "it cannot be read (" + SystemErrorText(error) + ")";
        leftover.m_recordedAt = st.st_mtime;
        found.push_back(std::move(leftover));
        return true;
    }
    struct stat st {};
    // Another user's file, even in a folder both can write, is theirs.
    const bool ours = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
    // Empty and being created: not ours to touch yet.
    const bool young = st.st_size == 0 && std::time(nullptr) - st.st_mtime < kYoungSeconds;
    if (!ours || young) {
        close(fd);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        if (error == EWOULDBLOCK)
            return false; // a live recording, or another program saving it
        CLeftoverRecording leftover(path, -1);
        leftover.m_content = Content::Unreadable;
        leftover.m_problem = "it cannot be locked (" + SystemErrorText(error) + ")";
        leftover.m_recordedAt = st.st_mtime;
        found.push_back(std::move(leftover));
        return true;
    }
    CLeftoverRecording leftover(path, fd);
    leftover.Read(std::uint64_t(st.st_size), st.st_mtime);
    found.push_back(std::move(leftover));
    return true;
}

CLeftoverRecording::CLeftoverRecording(std::string path, int lock)
    : m_path(std::move(path)), m_lock(lock) {}

CLeftoverRecording::~CLeftoverRecording() {
    Unlock();
}

CLeftoverRecording::CLeftoverRecording(CLeftoverRecording&& other) noexcept
    : m_path(std::move(other.m_path)), m_lock(std::exchange(other.m_lock, -1)),
      m_content(other.m_content), m_problem(std::move(other.m_problem)), m_frames(other.m_frames),
      m_soundSamples(other.m_soundSamples), m_timing(other.m_timing),
      m_recordedAt(other.m_recordedAt), m_lengthMs(other.m_lengthMs) {}

CLeftoverRecording& CLeftoverRecording::operator=(CLeftoverRecording&& other) noexcept {
    if (this != &other) {
        Unlock();
        m_path = std::move(other.m_path);
        m_lock = std::exchange(other.m_lock, -1);
        m_content = other.m_content;
        m_problem = std::move(other.m_problem);
        m_frames = other.m_frames;
        m_soundSamples = other.m_soundSamples;
        m_timing = other.m_timing;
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

// What the open file of `size` bytes, last written at `modified`, holds.
void CLeftoverRecording::Read(std::uint64_t size, std::time_t modified) {
    m_recordedAt = CreationTime(m_lock, modified);
    if (size == 0) {
        m_content = Content::Nothing;
        return;
    }
    OpenedMovie movie;
    SetLastFileErrno(0);
    if (const HRESULT hr = movie.Open(m_lock); hr != AVIERR_OK) {
        m_content = hr == AVIERR_BADFORMAT ? Content::Damaged : Content::Unreadable;
        m_problem = OpenProblem(hr);
        return;
    }
    m_frames = LONG(movie.videoInfo.dwLength);
    m_soundSamples = movie.SoundSamples();
    if (m_frames == 0) {
        m_content = m_soundSamples == 0 ? Content::Nothing : Content::Damaged;
        m_problem = "it holds sound but no whole frame";
        return;
    }
    m_content = Content::Movie;
    m_timing = movie.Timing();
    m_lengthMs = DWORD(std::uint64_t(m_frames) * 1000 * m_timing.rate.den / m_timing.rate.num);
    m_recordedAt = CreationTime(m_lock, modified - std::time_t(m_lengthMs / 1000));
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

bool CLeftoverRecording::FreeNameIn(const std::string& folder, std::string& name,
                                    std::string& error) const {
    char stamp[32] = "";
    std::tm local{};
    if (localtime_r(&m_recordedAt, &local))
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    std::string base = folder.empty() ? "." : folder;
    if (base.back() != '/')
        base += '/';
    base += std::string("vistrel-") + stamp;
    for (int n = 1; n <= kMostNames; ++n) {
        const std::string candidate = base + (n == 1 ? "" : "-" + std::to_string(n)) + ".avi";
        struct stat st {};
        if (lstat(candidate.c_str(), &st) == 0)
            continue;
        if (errno != ENOENT) { // the folder cannot say which names are free
            error = SystemErrorText(errno);
            return false;
        }
        name = candidate;
        return true;
    }
    error = "every name from " + base + ".avi to " + base + "-" + std::to_string(kMostNames) +
            ".avi is taken";
    return false;
}

HRESULT CLeftoverRecording::SaveAs(const std::string& path, AVISAVECALLBACK progress,
                                   std::string& error) {
    if (m_content != Content::Movie || m_lock < 0) {
        error = m_problem.empty() ? "it holds no whole frame" : m_problem;
        return AVIERR_NODATA;
    }
    OpenedMovie movie;
    SetLastFileErrno(0);
    HRESULT hr = movie.Open(m_lock);
    PAVISTREAM video = nullptr, sound = nullptr;
    if (hr == AVIERR_OK)
        hr = CreateEditableStream(&video, movie.video);
    const vistrel::CutOffTiming timing = hr == AVIERR_OK ? movie.Timing() : m_timing;
    if (hr == AVIERR_OK) {
        AVISTREAMINFO info = movie.videoInfo;
        info.dwRate = timing.rate.num;
        info.dwScale = timing.rate.den;
        hr = EditStreamSetInfo(video, &info, sizeof info);
    }
    if (hr == AVIERR_OK && movie.SoundSamples() > 0) {
        // Filled with silence where the end of the sound never reached the file.
        hr = CreateEditableStream(&sound, movie.sound);
        AVISTREAMINFO info = movie.soundInfo;
        info.dwLength = DWORD(timing.soundSamples);
        if (hr == AVIERR_OK)
            hr = EditStreamSetInfo(sound, &info, sizeof info);
    }
    if (hr == AVIERR_OK)
        hr = sound ? AVISave(path.c_str(), nullptr, progress, 2, video, nullptr, sound, nullptr)
                   : AVISave(path.c_str(), nullptr, progress, 1, video, nullptr);
    if (sound)
        AVIStreamRelease(sound);
    if (video)
        AVIStreamRelease(video);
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
    // Only the very file examined, not whatever may have taken its name.
    struct stat held {
    }, named{};
    if (m_lock >= 0 && fstat(m_lock, &held) == 0 && lstat(m_path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        unlink(m_path.c_str());
    Unlock();
}
