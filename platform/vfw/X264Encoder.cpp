// x264 driven directly, told which macroblock rows stayed as they were.
#include "platform/vfw/X264Encoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include <libyuv/convert.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

extern "C" {
#include <x264.h>
}

namespace platform::vfw {
namespace {

constexpr int kBlock = 16; // a macroblock's side

int RowBytes(const BITMAPINFOHEADER& h) {
    return (h.biWidth * h.biBitCount + 31) / 32 * 4;
}

void FreeBlocks(void* blocks) {
    delete[] static_cast<std::uint8_t*>(blocks);
}

// "preset=ultrafast:tune=zerolatency:qp=0": the preset and tune first, as
// x264 wants them, then every other setting in turn.
bool ApplyOptions(x264_param_t& p, std::string_view options) {
    std::string preset = "medium";
    std::string tune;
    std::vector<std::pair<std::string, std::string>> rest;
    while (!options.empty()) {
        const std::string_view item = options.substr(0, options.find(':'));
        options.remove_prefix(std::min(options.size(), item.size() + 1));
        const std::size_t is = item.find('=');
        const std::string key(item.substr(0, is));
        const std::string value(is == item.npos ? "" : item.substr(is + 1));
        if (key == "preset")
            preset = value;
        else if (key == "tune")
            tune = value;
        else if (!key.empty())
            rest.emplace_back(key, value);
    }
    if (x264_param_default_preset(&p, preset.c_str(), tune.empty() ? nullptr : tune.c_str()) < 0)
        return false;
    return std::all_of(rest.begin(), rest.end(), [&](const auto& setting) {
        return x264_param_parse(&p, setting.first.c_str(), setting.second.c_str()) == 0;
    });
}

} // namespace

bool X264Encoder::Takes(const Codec& codec) {
    return codec.encoder && (std::string_view(codec.encoder) == "libx264" ||
                             std::string_view(codec.encoder) == "libx264rgb");
}

X264Encoder::X264Encoder(const Codec& codec, const BITMAPINFOHEADER& input)
    : m_codec(codec), m_input(input), m_width(input.biWidth),
      m_height(input.biHeight < 0 ? -input.biHeight : input.biHeight) {}

X264Encoder::~X264Encoder() {
    if (m_x264)
        x264_encoder_close(m_x264);
}

HRESULT X264Encoder::Open(const Codec& codec, const BITMAPINFOHEADER& input,
                          const EncoderSettings& settings, std::unique_ptr<FrameEncoder>& encoder) {
    return Started(new (std::nothrow) X264Encoder(codec, input), settings, encoder);
}

bool X264Encoder::Planar() const {
    return std::string_view(m_codec.encoder) == "libx264";
}

HRESULT X264Encoder::Start(const EncoderSettings& settings) {
    x264_param_t p;
    if (!ApplyOptions(p, m_codec.options))
        return AVIERR_NOCOMPRESSOR;
    if (settings.quality >= 0 && m_codec.quality == QualityScale::Crf) {
        const std::string crf = std::to_string(QualitySetting(m_codec, settings.quality));
        if (x264_param_parse(&p, "crf", crf.c_str()) != 0)
            return AVIERR_COMPRESSOR;
    }
    p.i_width = m_width;
    p.i_height = m_height;
    // RGB goes in as the planes x264 would make of it (G, B, R as 4:4:4,
    // told as GBR, full range): the same stream as from packed rows, but
    // only the changed rows are split each frame.
    p.i_csp = Planar() ? X264_CSP_I420 : X264_CSP_I444;
    if (!Planar()) {
        p.vui.i_colmatrix = 0; // GBR
        p.vui.b_fullrange = 1;
    }
    p.i_fps_num = p.i_timebase_den = std::uint32_t(settings.rate);
    p.i_fps_den = p.i_timebase_num = std::uint32_t(settings.scale);
    p.b_vfr_input = 0;
    p.i_bframe = 0; // one frame in, one frame out
    p.i_threads = EncoderThreads(m_codec, m_width, m_height);
    p.b_sliced_threads = p.i_threads != 1; // frame threads would hold frames back
    if (settings.keyEvery > 0)
        p.i_keyint_max = settings.keyEvery;
    p.b_repeat_headers = 1; // each key frame carries what a reader starting there needs
    p.b_annexb = 1;
    p.analyse.b_mb_info = 1;
    p.i_log_level = X264_LOG_NONE; // a failure is a result, said by the caller
    const std::size_t luma = std::size_t(m_width) * m_height;
    m_planes.resize(Planar() ? luma + 2 * (luma / 4) : 3 * luma);
    m_x264 = x264_encoder_open(&p);
    return m_x264 ? AVIERR_OK : AVIERR_COMPRESSOR;
}

// The rows [first, end) of a top-down picture into the held planes: 4:2:0
// widened to whole pairs of rows, which share their chroma, or G, B and R.
void X264Encoder::ConvertRows(const std::uint8_t* bits, int first, int end) {
    if (Planar()) {
        first &= ~1;
        end = std::min(m_height, (end + 1) & ~1);
    }
    if (first >= end)
        return;
    const int stride = RowBytes(m_input);
    const bool bottomUp = m_input.biHeight > 0;
    const int line = bottomUp ? -stride : stride;
    const std::uint8_t* top = bottomUp ? bits + std::ptrdiff_t(stride) * (m_height - 1) : bits;
    const std::uint8_t* from = top + std::ptrdiff_t(line) * first;
    if (!Planar()) {
        SplitRows(from, line, first, end);
        return;
    }
    const int half = m_width / 2;
    std::uint8_t* y = m_planes.data() + std::size_t(m_width) * first;
    std::uint8_t* u =
        m_planes.data() + std::size_t(m_width) * m_height + std::size_t(half) * first / 2;
    std::uint8_t* v = u + std::size_t(half) * (m_height / 2);
    if (m_input.biBitCount == 32)
        libyuv::ARGBToI420(from, line, y, m_width, u, half, v, half, m_width, end - first);
    else // libyuv's RGB24 is B, G, R in memory, as a DIB's rows are
        libyuv::RGB24ToI420(from, line, y, m_width, u, half, v, half, m_width, end - first);
}

// Rows of B, G, R (and an unused byte) into the G, B and R planes.
void X264Encoder::SplitRows(const std::uint8_t* from, int line, int first, int end) {
    const std::size_t plane = std::size_t(m_width) * m_height;
    std::uint8_t* g = m_planes.data() + std::size_t(m_width) * first;
    std::uint8_t* b = g + plane;
    std::uint8_t* r = b + plane;
    // libyuv's ARGB lies B, G, R, A in memory; its RGB is split in the order it lies.
    if (m_input.biBitCount == 32)
        libyuv::SplitARGBPlane(from, line, r, m_width, g, m_width, b, m_width, nullptr, 0, m_width,
                               end - first);
    else
        libyuv::SplitRGBPlane(from, line, b, m_width, g, m_width, r, m_width, m_width, end - first);
}

// One flag a macroblock: constant in every macroblock row that holds none
// of the rows [first, end). x264 codes those as skipped, unseen.
std::uint8_t* X264Encoder::ConstantBlocks(int first, int end) const {
    const int across = (m_width + kBlock - 1) / kBlock;
    const int down = (m_height + kBlock - 1) / kBlock;
    auto* blocks = new (std::nothrow) std::uint8_t[std::size_t(across) * down];
    if (!blocks)
        return nullptr; // x264 then looks at all of them
    for (int row = 0; row < down; ++row) {
        const bool changed = row * kBlock < end && (row + 1) * kBlock > first;
        std::memset(blocks + std::size_t(row) * across, changed ? 0 : X264_MBINFO_CONSTANT,
                    std::size_t(across));
    }
    return blocks;
}

HRESULT X264Encoder::Encode(const std::uint8_t* bits, const ChangedRows& changed, const Sink& sink,
                            bool key) {
    const bool first = m_next == 0;
    const int from = first ? 0 : int(std::clamp<LONG>(changed.first, 0, m_height));
    const int to = first ? m_height : int(std::clamp<LONG>(changed.end, 0, m_height));
    x264_picture_t in;
    x264_picture_init(&in);
    ConvertRows(bits, from, to);
    const std::size_t luma = std::size_t(m_width) * m_height;
    const std::size_t chroma = Planar() ? luma / 4 : luma;
    in.img.i_csp = Planar() ? X264_CSP_I420 : X264_CSP_I444;
    in.img.i_plane = 3;
    in.img.plane[0] = m_planes.data();
    in.img.plane[1] = m_planes.data() + luma;
    in.img.plane[2] = m_planes.data() + luma + chroma;
    in.img.i_stride[0] = m_width;
    in.img.i_stride[1] = in.img.i_stride[2] = Planar() ? m_width / 2 : m_width;
    in.i_pts = m_next++;
    in.i_type = key || first ? X264_TYPE_IDR : X264_TYPE_AUTO;
    if (!key && !first && (from > 0 || to < m_height)) {
        in.prop.mb_info = ConstantBlocks(from, to);
        in.prop.mb_info_free = in.prop.mb_info ? FreeBlocks : nullptr;
    }
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t out;
    const int size = x264_encoder_encode(m_x264, &nals, &count, &in, &out);
    if (size < 0)
        return AVIERR_COMPRESSOR;
    return Give(size, count > 0 ? nals[0].p_payload : nullptr, out.b_keyframe != 0, sink);
}

HRESULT X264Encoder::Flush(const Sink& sink) {
    while (x264_encoder_delayed_frames(m_x264) > 0) {
        x264_nal_t* nals = nullptr;
        int count = 0;
        x264_picture_t out;
        const int size = x264_encoder_encode(m_x264, &nals, &count, nullptr, &out);
        if (size < 0)
            return AVIERR_COMPRESSOR;
        if (HRESULT hr =
                Give(size, count > 0 ? nals[0].p_payload : nullptr, out.b_keyframe != 0, sink);
            hr != AVIERR_OK)
            return hr;
    }
    return AVIERR_OK;
}

// The NAL units of one frame lie one after another: one packet.
HRESULT X264Encoder::Give(int size, const void* payload, bool key, const Sink& sink) const {
    if (size <= 0 || !payload)
        return AVIERR_OK; // x264 holds the frame back
    return sink(static_cast<const std::uint8_t*>(payload), std::uint32_t(size), key);
}

std::vector<std::uint8_t> X264Encoder::Format() const {
    return CodedFormat(m_codec.fourcc, m_width, m_height, 24, nullptr, 0);
}

} // namespace platform::vfw
