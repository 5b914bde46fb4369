// Writes a movie through the AVI services the way a recording does.
#include "MovieRecorder.h"

#include "platform/shell/ScriptedShell.h"

#include <cmath>
#include <cstring>

namespace vfwtest {

// Makes predictable pictures and sound, sends them through the AVI services into a file, and keeps
// what went in, laid out as a decoder returns it, for comparison. The constructor opens the file,
// the video stream, the compressing stream and, on request, the sound stream; callers check
// Status() before writing. The frame and sound counters give each write its position and also
// choose its content. Release() ends the movie, and the destructor calls it as well; the kept data
// stays readable afterwards.
std::vector<std::uint8_t> MakeFrame(int width, int height, int index) {
    // DIB rows are padded to whole 32-bit words: 160 pixels take 480 bytes, while 5 pixels take 16
    // instead of 15.
    const int stride = (width * 24 + 31) / 32 * 4;
    std::vector<std::uint8_t> dib(std::size_t(stride) * height, 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = dib.data() + std::size_t(stride) * (height - 1 - y); // bottom-up
        for (int x = 0; x < width; ++x) {
            // The box centre moves 7 pixels a frame and wraps at the width: at width 160, frame 22
            // has it at 154 and frame 23 at 1.
            const bool box = std::abs(x - (index * 7) % width) < width / 6 &&
                             std::abs(y - height / 2) < height / 5;
            row[3 * x + 0] = std::uint8_t(box ? 40 : (x * 255) / width);
            row[3 * x + 1] = std::uint8_t(box ? 220 : (y * 255) / height);
            row[3 * x + 2] = std::uint8_t(box ? 90 : (x + y + index * 3) & 0xFF);
        }
    }
    return dib;
}

std::vector<std::uint8_t> TopDown(const std::vector<std::uint8_t>& dib, int width, int height) {
    const int stride = (width * 24 + 31) / 32 * 4;
    std::vector<std::uint8_t> rows;
    rows.reserve(std::size_t(width) * 3 * height);
    // Walks the stored rows from last to first, since the last one is the top of the picture, and
    // copies only width * 3 bytes so the padding stays behind.
    for (int y = height - 1; y >= 0; --y) {
        const std::uint8_t* row = dib.data() + std::size_t(stride) * y;
        rows.insert(rows.end(), row, row + width * 3);
    }
    return rows;
}

std::vector<std::uint8_t> DisplayRows(const std::vector<std::uint8_t>& dib, int width, int height) {
    const std::vector<std::uint8_t> rows = TopDown(dib, width, height);
    std::vector<std::uint8_t> wide(std::size_t(width) * height * 4, 0);
    // Three colour bytes go into each group of four; the fourth keeps the 0 it was filled with.
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
        std::memcpy(&wide[4 * i], &rows[3 * i], 3);
    return wide;
}

std::vector<std::uint8_t> MakeSound(std::size_t samples, int channels, int index) {
    std::vector<std::uint8_t> out(samples * channels * 2);
    for (std::size_t i = 0; i < samples * channels; ++i) {
        // The index raises the pitch, so buffers swapped or written twice show up in a comparison.
        // The sum stays within 9006 either way and fits 16 bits. Here i counts single samples
        // across the channels, not blocks.
        const auto v = std::int16_t(9000 * std::sin(0.01 * double(i) * (index + 1)) + i % 7);
        out[2 * i] = std::uint8_t(v & 0xFF);
        out[2 * i + 1] = std::uint8_t((v >> 8) & 0xFF);
    }
    return out;
}

MovieRecorder::MovieRecorder(const std::string& path, const MovieOptions& options)
    : m_options(options) {
    m_status = Open(path);
    // Sound is tried only after the video side opened, so the first failure is the one Status()
    // reports.
    if (m_status == AVIERR_OK && options.sound)
        m_status = OpenSound();
}

MovieRecorder::~MovieRecorder() {
    Release();
}

HRESULT MovieRecorder::Open(const std::string& path) {
    if (HRESULT hr = AVIFileOpen(&m_file, path.c_str(), OF_WRITE | OF_CREATE, nullptr); hr)
        return hr;
    m_format = BITMAPINFOHEADER{40,
                                m_options.width,
                                m_options.height,
                                1,
                                24,
                                BI_RGB,
                                DWORD((m_options.width * 24 + 31) / 32 * 4 * m_options.height),
                                0,
                                0,
                                0,
                                0};
    AVISTREAMINFO info{};
    info.fccType = streamtypeVIDEO;
    info.dwScale = m_options.scale;
    info.dwRate = m_options.rate;
    info.dwSuggestedBufferSize = m_format.biSizeImage;
    info.rcFrame = RECT{0, 0, m_options.width, m_options.height};
    if (HRESULT hr = AVIFileCreateStream(m_file, &m_video, &info); hr)
        return hr;
    platform::ScriptedShell shell;
    // The scripted answer has to be in place before ICCompressorChoose asks the shell, or no
    // compressor would be picked for the test.
    platform::ScopedShell use(shell);
    shell.AnswerCompressor(m_options.compressor, m_options.quality);
    COMPVARS vars{};
    vars.cbSize = sizeof vars;
    char title[] = "Supported Compressors";
    if (!ICCompressorChoose(nullptr, 0, &m_format, nullptr, &vars, title))
        return -1;
    AVICOMPRESSOPTIONS options{};
    options.fccType = vars.fccType;
    options.fccHandler = vars.fccHandler;
    options.dwQuality = DWORD(vars.lQ);
    options.dwFlags = vars.dwFlags;
    options.lpFormat = vars.lpbiOut;
    options.cbFormat = 4;
    const HRESULT made = AVIMakeCompressedStream(&m_compressed, m_video, &options, nullptr);
    // Freed only after the compressing stream is made, because options.lpFormat points at the
    // format that vars owns.
    ICCompressorFree(&vars);
    if (made)
        return made;
    BITMAPINFOHEADER input = m_format;
    // A negative height marks top-down rows. At 160 x 120 the input is then 76800 bytes a frame
    // instead of 57600, matching what DisplayRows() builds.
    if (m_options.displayRows) {
        input.biBitCount = 32;
        input.biHeight = -m_options.height;
        input.biSizeImage = DWORD(4 * m_options.width * m_options.height);
    }
    return AVIStreamSetFormat(m_compressed, 0, &input, sizeof input);
}

HRESULT MovieRecorder::OpenSound() {
    WAVEFORMATEX wave{WAVE_FORMAT_PCM,
                      m_options.channels,
                      m_options.samplesPerSec,
                      m_options.samplesPerSec * m_options.channels * 2,
                      WORD(m_options.channels * 2),
                      16,
                      0};
    AVISTREAMINFO info{};
    info.fccType = streamtypeAUDIO;
    // Rate over scale gives blocks per second: 88200 / 4 = 22050 for the default stereo sound.
    // With one block as the sample size, stream positions count blocks, as m_soundPosition does.
    info.dwScale = wave.nBlockAlign;
    info.dwRate = wave.nSamplesPerSec * wave.nBlockAlign;
    info.dwSampleSize = wave.nBlockAlign;
    info.dwQuality = DWORD(-1);
    if (HRESULT hr = AVIFileCreateStream(m_file, &m_audio, &info); hr)
        return hr;
    return AVIStreamSetFormat(m_audio, 0, &wave, sizeof wave);
}

HRESULT MovieRecorder::WriteRepeat() {
    const HRESULT hr = AVIStreamWrite(m_compressed, m_frames, 1, nullptr, 0, 0, nullptr, nullptr);
    // A repeat takes up a frame number, so the next WriteFrame() draws the picture that belongs to
    // its place in time.
    if (hr == AVIERR_OK)
        ++m_frames;
    return hr;
}

HRESULT MovieRecorder::WriteFrame(DWORD flags) {
    std::vector<std::uint8_t> dib = MakeFrame(m_options.width, m_options.height, m_frames);
    const std::vector<std::uint8_t> in =
        m_options.displayRows ? DisplayRows(dib, m_options.width, m_options.height) : dib;
    const HRESULT hr =
        AVIStreamWrite(m_compressed, m_frames, 1, const_cast<std::uint8_t*>(in.data()),
                       LONG(in.size()), flags, nullptr, nullptr);
    if (hr == AVIERR_OK) {
        // The reference is taken from the 24-bit picture even when 32-bit rows were written, since
        // the decoded frames are compared as BGR24.
        const auto rows = TopDown(dib, m_options.width, m_options.height);
        if (!m_options.keepAllFrames)
            m_expectedVideo.clear();
        m_expectedVideo.insert(m_expectedVideo.end(), rows.begin(), rows.end());
    }
    ++m_frames;
    return hr;
}

HRESULT MovieRecorder::WriteSound(std::size_t samples) {
    std::vector<std::uint8_t> pcm = MakeSound(samples, m_options.channels, m_soundBuffers++);
    const HRESULT hr = AVIStreamWrite(m_audio, m_soundPosition, LONG(samples), pcm.data(),
                                      LONG(pcm.size()), AVIIF_KEYFRAME, nullptr, nullptr);
    if (hr == AVIERR_OK)
        m_expectedSound.insert(m_expectedSound.end(), pcm.begin(), pcm.end());
    m_soundPosition += LONG(samples);
    return hr;
}

void MovieRecorder::Release() {
    // Goes through the members' addresses so each handle is cleared once released; a second call,
    // such as the destructor's, then finds nothing to do. The file goes last, after its streams.
    for (PAVISTREAM* s : {&m_video, &m_compressed, &m_audio}) {
        if (*s)
            AVIStreamRelease(*s);
        *s = nullptr;
    }
    if (m_file)
        AVIFileRelease(m_file);
    m_file = nullptr;
}

HRESULT MovieRecorder::WriteInterleaved(int frames, int soundEvery, std::size_t samples) {
    for (int i = 0; i < frames; ++i) {
        if (HRESULT hr = WriteFrame(); hr != AVIERR_OK)
            return hr;
        // Sound follows each full group of frames. With 20 frames and soundEvery 15 it is written
        // once, after frame 14, and the last 5 frames get none. soundEvery must not be 0.
        if (i % soundEvery == soundEvery - 1)
            if (HRESULT hr = WriteSound(samples); hr != AVIERR_OK)
                return hr;
    }
    return AVIERR_OK;
}

} // namespace vfwtest
