// One libavcodec encoder with the pixel conversion in front of it.
#include "platform/vfw/Encoder.h"

#include "platform/Results.h"

#include <cerrno>
#include <cstring>

#include <libyuv/convert_from_argb.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace platform::vfw {
namespace {

// DIB rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 15 bytes and take 16.
int RowBytes(const BITMAPINFOHEADER& h) {
    return (h.biWidth * h.biBitCount + 31) / 32 * 4;
}

// The rows as libavcodec names them: B, G, R (and an unused byte).
AVPixelFormat RowFormat(const BITMAPINFOHEADER& h) {
    return h.biBitCount == 32 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_BGR24;
}
int Height(const BITMAPINFOHEADER& h) {
    return h.biHeight < 0 ? -h.biHeight : h.biHeight;
}

// The rows as libavcodec sees them: top row first, negative stride for a
// bottom-up DIB.
void SourcePlanes(const BITMAPINFOHEADER& h, const std::uint8_t* bits, const std::uint8_t* data[4],
                  int lines[4]) {
    const int stride = RowBytes(h);
    const bool bottomUp = h.biHeight > 0;
    // A bottom-up DIB stores its top row last: with 4 rows of 16 bytes the data starts at bits +
    // 48 and the stride is -16.
    data[0] = bottomUp ? bits + std::ptrdiff_t(stride) * (Height(h) - 1) : bits;
    lines[0] = bottomUp ? -stride : stride;
    data[1] = data[2] = data[3] = nullptr;
    lines[1] = lines[2] = lines[3] = 0;
}

// Given to av_buffer_create as the release callback, since a null one would make libavutil free
// memory that belongs to the caller.
void LeaveCallerBuffer(void*, std::uint8_t*) {}

// A display's rows into the codec's format in one SIMD pass of libyuv,
// whose ARGB is B, G, R, A in memory as a display's rows are: what swscale
// does through its general scaler, at a fraction of the cost.
Encoder::Direct DirectConversion(AVPixelFormat rows, AVPixelFormat format) {
    if (rows != AV_PIX_FMT_BGR0)
        return Encoder::Direct::None;
    switch (format) {
    case AV_PIX_FMT_YUV420P:
        return Encoder::Direct::I420;
    case AV_PIX_FMT_YUVJ420P:
        return Encoder::Direct::J420;
    case AV_PIX_FMT_RGB24:
        return Encoder::Direct::Raw;
    default:
        return Encoder::Direct::None;
    }
}

// The encoders' statistics are not the person's business; errors still show.
void QuietLibraries() {
    // The initializer of a function's static runs once, even when several threads open encoders
    // together.
    static const bool once = (av_log_set_level(AV_LOG_ERROR), true);
    (void)once;
}

HRESULT Failed(int error) {
    return error == AVERROR(ENOMEM) ? AVIERR_MEMORY : AVIERR_COMPRESSOR;
}

} // namespace

// The libav* free functions take the address of a pointer in order to null it; here that is the
// parameter, not the unique_ptr's own.
void Encoder::Deleters::operator()(AVCodecContext* p) const {
    avcodec_free_context(&p);
}
void Encoder::Deleters::operator()(AVFrame* p) const {
    av_frame_free(&p);
}
void Encoder::Deleters::operator()(AVPacket* p) const {
    av_packet_free(&p);
}
void Encoder::Deleters::operator()(SwsContext* p) const {
    sws_freeContext(p);
}

Encoder::Encoder(const Codec& codec, const BITMAPINFOHEADER& input)
    : m_codec(codec), m_input(input) {}

Encoder::~Encoder() = default;

HRESULT Encoder::Open(const Codec& codec, const BITMAPINFOHEADER& input,
                      const EncoderSettings& settings, std::unique_ptr<FrameEncoder>& encoder) {
    QuietLibraries();
    return Started(new (std::nothrow) Encoder(codec, input), settings, encoder);
}

// Opens the codec first and then settles how each frame will reach it: borrowed rows, a libyuv
// pass or swscale, tried in that order. PrepareFrame relies on the members set here.
HRESULT Encoder::Start(const EncoderSettings& settings) {
    const AVCodec* codec = avcodec_find_encoder_by_name(m_codec.encoder);
    const bool wide = m_input.biBitCount == 32 && m_codec.pixelFormat32;
    const AVPixelFormat format = av_get_pix_fmt(wide ? m_codec.pixelFormat32 : m_codec.pixelFormat);
    const AVPixelFormat rows = RowFormat(m_input);
    // The encoder is looked up by name at run time, so a libavcodec built without it ends here.
    if (!codec || format == AV_PIX_FMT_NONE)
        return AVIERR_NOCOMPRESSOR;
    m_context.reset(avcodec_alloc_context3(codec));
    m_frame.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_context || !m_frame || !m_packet)
        return AVIERR_MEMORY;
    AVCodecContext& c = *m_context;
    c.width = m_input.biWidth;
    c.height = Height(m_input);
    c.pix_fmt = format;
    // One tick is one frame, which is why Encode can simply count: at rate 15 and scale 1, pts 3
    // stands for 0.2 seconds.
    c.time_base = AVRational{int(settings.scale), int(settings.rate)};
    c.framerate = AVRational{int(settings.rate), int(settings.scale)};
    c.max_b_frames = 0; // one frame in, one frame out
    const int threads = EncoderThreads(m_codec, c.width, c.height);
    if (threads != 1) {
        c.thread_count = threads;        // 0: as many as the machine has
        c.thread_type = FF_THREAD_SLICE; // frame threads would hold frames back
    }
    // Zero or less leaves the key frame distance to the encoder's default.
    if (settings.keyEvery > 0)
        c.gop_size = settings.keyEvery;
    if (format == AV_PIX_FMT_YUVJ420P)
        c.color_range = AVCOL_RANGE_JPEG;
    AVDictionary* options = nullptr;
    av_dict_parse_string(&options, m_codec.options, "=", ":", 0);
    // A negative quality, as EffectiveQuality gives for lossless codecs, leaves the encoder with
    // the table's options alone.
    if (settings.quality >= 0) {
        const int setting = QualitySetting(m_codec, settings.quality);
        if (m_codec.quality == QualityScale::QScale) {
            c.flags |= AV_CODEC_FLAG_QSCALE;
            // libavcodec takes a fixed q scale in lambda units, 118 to a step: quality 8000
            // becomes scale 8 and is passed as 944.
            c.global_quality = FF_QP2LAMBDA * setting;
        } else {
            av_dict_set_int(&options, "crf", setting, 0);
        }
    }
    // avcodec_open2 consumes the options it knows and leaves the others in the dictionary, which
    // must be freed on success and failure alike.
    const int opened = avcodec_open2(&c, codec, &options);
    av_dict_free(&options);
    if (opened < 0)
        return Failed(opened);
    m_frame->format = format;
    m_frame->width = c.width;
    m_frame->height = c.height;
    // For example 32-bit rows into ffv1, or 24-bit rows into libx264rgb; 24-bit rows into ffv1 are
    // converted to bgr0.
    m_borrows = format == rows;
    if (m_borrows)
        return AVIERR_OK; // the encoder reads the caller's rows
    if (av_frame_get_buffer(m_frame.get(), 0) < 0)
        return AVIERR_MEMORY;
    m_direct = DirectConversion(rows, format);
    if (m_direct != Direct::None)
        return AVIERR_OK;
    // Source and target have the same size, so only the pixel format changes.
    m_scaler.reset(sws_getContext(c.width, c.height, rows, c.width, c.height, format, SWS_BICUBIC,
                                  nullptr, nullptr, nullptr));
    return m_scaler ? AVIERR_OK : AVIERR_MEMORY;
}

// Fills m_frame from the caller's rows, by reference or through the conversion that Start chose.
HRESULT Encoder::PrepareFrame(const std::uint8_t* bits) {
    const std::uint8_t* data[4];
    int lines[4];
    SourcePlanes(m_input, bits, data, lines);
    if (m_borrows) {
        // Borrowed, not copied: the encoder is done with it before Encode returns.
        av_frame_unref(m_frame.get());
        // The unref reset every field of the frame, so format and size are set again each time.
        m_frame->format = RowFormat(m_input);
        m_frame->width = m_context->width;
        m_frame->height = m_context->height;
        // With a buffer attached the frame counts as reference counted; without one
        // avcodec_send_frame would copy the pixels. The buffer spans the rows from their lowest
        // address, while data[0] may point at the last of them, and the read-only flag tells users
        // of the frame not to write into it.
        m_frame->buf[0] = av_buffer_create(const_cast<std::uint8_t*>(bits),
                                           std::size_t(RowBytes(m_input)) * m_context->height,
                                           LeaveCallerBuffer, nullptr, AV_BUFFER_FLAG_READONLY);
        if (!m_frame->buf[0])
            return AVIERR_MEMORY;
        m_frame->data[0] = const_cast<std::uint8_t*>(data[0]);
        m_frame->linesize[0] = lines[0];
        return AVIERR_OK;
    }
    // The encoder may still hold a reference to the previous picture; in that case the frame gets
    // a buffer of its own before being overwritten.
    if (av_frame_make_writable(m_frame.get()) < 0)
        return AVIERR_MEMORY;
    AVFrame& f = *m_frame;
    switch (m_direct) {
    case Direct::I420:
        libyuv::ARGBToI420(data[0], lines[0], f.data[0], f.linesize[0], f.data[1], f.linesize[1],
                           f.data[2], f.linesize[2], f.width, f.height);
        break;
    case Direct::J420: // JPEG's full range
        libyuv::ARGBToJ420(data[0], lines[0], f.data[0], f.linesize[0], f.data[1], f.linesize[1],
                           f.data[2], f.linesize[2], f.width, f.height);
        break;
    case Direct::Raw: // libyuv's RAW is R, G, B in memory
        libyuv::ARGBToRAW(data[0], lines[0], f.data[0], f.linesize[0], f.width, f.height);
        break;
    case Direct::None:
        sws_scale(m_scaler.get(), data, lines, 0, m_context->height, f.data, f.linesize);
        break;
    }
    return AVIERR_OK;
}

HRESULT Encoder::Encode(const std::uint8_t* bits, const ChangedRows&, const Sink& sink, bool key) {
    if (HRESULT hr = PrepareFrame(bits); hr != AVIERR_OK)
        return hr;
    // Advances once the frame is prepared, so a failed preparation uses up no number but a failed
    // send does.
    m_frame->pts = m_next++;
    // Set on every call because a converted frame is reused: a forced key frame would otherwise
    // make the following ones key frames too. NONE leaves the choice to the encoder.
    m_frame->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    m_frame->quality = m_context->global_quality; // what fixed q-scale encoders read
    const int sent = avcodec_send_frame(m_context.get(), m_frame.get());
    // Dropped before the result is looked at, so the frame does not keep pointing at the caller's
    // rows after an error either.
    if (m_borrows)
        av_frame_unref(m_frame.get());
    if (sent < 0)
        return Failed(sent);
    return Drain(sink);
}

// A null frame tells the encoder that no more will come, and it then releases what it holds back.
// AVERROR_EOF means it was told before, which is no failure.
HRESULT Encoder::Flush(const Sink& sink) {
    const int sent = avcodec_send_frame(m_context.get(), nullptr);
    if (sent < 0 && sent != AVERROR_EOF)
        return Failed(sent);
    return Drain(sink);
}

HRESULT Encoder::Drain(const Sink& sink) {
    for (;;) {
        const int got = avcodec_receive_packet(m_context.get(), m_packet.get());
        // EAGAIN means the encoder wants another frame first, EOF that a flush is complete; both
        // end the loop normally, so one call may hand the sink no packet, one or several.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return AVIERR_OK;
        if (got < 0)
            return Failed(got);
        const HRESULT hr =
            sink(m_packet->data, std::uint32_t(m_packet->size), m_packet->flags & AV_PKT_FLAG_KEY);
        // The data belongs to the packet, so the sink must use or copy it before returning. The
        // release comes before the check so that a refusing sink leaves nothing behind in the
        // reused packet.
        av_packet_unref(m_packet.get());
        if (hr != AVIERR_OK)
            return hr;
    }
}

// Needs the context that Start opened, because the encoder may produce its extradata while
// opening. A depth the encoder leaves at zero is reported as 24.
std::vector<std::uint8_t> Encoder::Format() const {
    const AVCodecContext& c = *m_context;
    const int bits = c.bits_per_coded_sample > 0 ? c.bits_per_coded_sample : 24;
    return CodedFormat(m_codec.fourcc, c.width, c.height, bits, c.extradata,
                       c.extradata ? c.extradata_size : 0);
}

} // namespace platform::vfw
