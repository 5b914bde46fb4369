// Writes a movie through the AVI services the way a recording does: file,
// video stream, compressor chosen through the shell, compressing stream,
// optional PCM stream; keeps what went in so tests compare what comes out.
#pragma once

#include "platform/vfw/Vfw.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vfwtest {

struct MovieOptions {
    std::string compressor = "dib";
    int width = 160;
    int height = 120;
    DWORD rate = 15;
    DWORD scale = 1;
    std::optional<int> quality;
    bool sound = false;
    DWORD samplesPerSec = 22050;
    WORD channels = 2;
    bool keepAllFrames = true; // false: ExpectedVideo() holds the last frame only
    bool displayRows = false;  // frames go in as a 32-bit display holds them (top-down)
};

// Frame `index` of a moving picture: 24-bit rows, bottom-up, DIB padding.
std::vector<std::uint8_t> MakeFrame(int width, int height, int index);
// The same rows top-down, four bytes a pixel, as a 32-bit display holds them.
std::vector<std::uint8_t> DisplayRows(const std::vector<std::uint8_t>& dib, int width, int height);
// The same rows top-down without padding, as ffmpeg decodes them.
std::vector<std::uint8_t> TopDown(const std::vector<std::uint8_t>& dib, int width, int height);
// `samples` blocks of 16-bit sound, different for every `index`.
std::vector<std::uint8_t> MakeSound(std::size_t samples, int channels, int index);

class MovieRecorder {
public:
    MovieRecorder(const std::string& path, const MovieOptions& options);
    ~MovieRecorder();
    MovieRecorder(const MovieRecorder&) = delete;
    MovieRecorder& operator=(const MovieRecorder&) = delete;

    HRESULT Status() const { return m_status; }
    // Appends frame number Frames() of the moving picture, written with `flags`.
    HRESULT WriteFrame(DWORD flags = AVIIF_KEYFRAME);
    // Appends a repeat of the frame before (a frame of no bytes); it adds
    // no picture of its own to ExpectedVideo().
    HRESULT WriteRepeat();
    // Appends `samples` blocks of sound.
    HRESULT WriteSound(std::size_t samples);
    // `frames` frames, with `samples` blocks of sound after every `soundEvery`
    // of them, as a recording interleaves them.
    HRESULT WriteInterleaved(int frames, int soundEvery, std::size_t samples);
    // Releases the streams and the file: the movie is complete.
    void Release();

    PAVIFILE File() const { return m_file; }
    PAVISTREAM Video() const { return m_video; }
    PAVISTREAM Compressed() const { return m_compressed; }
    PAVISTREAM Audio() const { return m_audio; }
    int Frames() const { return m_frames; }
    const std::vector<std::uint8_t>& ExpectedVideo() const { return m_expectedVideo; }
    const std::vector<std::uint8_t>& ExpectedSound() const { return m_expectedSound; }

private:
    HRESULT Open(const std::string& path);
    HRESULT OpenSound();

    MovieOptions m_options;
    HRESULT m_status = AVIERR_OK;
    PAVIFILE m_file = nullptr;
    PAVISTREAM m_video = nullptr;
    PAVISTREAM m_compressed = nullptr;
    PAVISTREAM m_audio = nullptr;
    BITMAPINFOHEADER m_format{};
    int m_frames = 0;
    LONG m_soundPosition = 0;
    int m_soundBuffers = 0;
    std::vector<std::uint8_t> m_expectedVideo;
    std::vector<std::uint8_t> m_expectedSound;
};

} // namespace vfwtest
