// Writes a new file of another kind from a complete AVI recording.
#include "platform/vfw/MoviePipeline.h"

#include "platform/vfw/GifPalette.h"
#include "platform/vfw/MovieInput.h"
#include "platform/vfw/MovieOutput.h"
#include "platform/vfw/PictureEncoding.h"
#include "platform/vfw/SoundEncoding.h"
#include "platform/vfw/UprightRows.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cmath>
#include <memory>
#include <optional>

namespace platform::vfw {
namespace {

// Turns an AVI into another container by deciding, for the picture and the sound separately,
// whether packets are copied or encoded again. PlanFor names the writer and encoders; Convert
// opens input and output, adds the streams and only then writes the header. Packets then pass in
// file order to an encoder or straight to the output, the encoders are drained, and the output is
// finished. A GIF reads the source twice, the first time for its palette. Progress and the
// caller's wish to stop both go through Report.
constexpr int kDefaultQuality = 5500; // x264's own default, CRF 23
constexpr double kPaletteShare = 0.4; // of a GIF's time, its first reading

// How each kind holds its picture and sound.
struct KindPlan {
    const char* format;       // libavformat's writer
    const char* muxerOptions; // "key=value:..."
    const char* video;        // encoder; null: copied
    const char* audio;        // encoder; null: copied
    int audioRate;            // 0: the recording's
    std::int64_t audioBits;   // a second, each channel
};

KindPlan PlanFor(MovieKind kind) {
    switch (kind) {
    case MovieKind::Mp4:
        return {"mp4", "movflags=+faststart", "libx264", "aac", 0, 64000};
    case MovieKind::WebM:
        return {"webm", "", "libvpx-vp9", "libopus", 48000, 48000};
    case MovieKind::Gif:
        // The null encoder does not mean copied sound here: Convert drops the sound because the
        // GIF's row in the kinds table has none.
        return {"gif", "", "gif", nullptr, 0, 0};
    default: // Matroska; raw frames (dib) are stored as AVI stores them
        return {"matroska", "allow_raw_vfw=1", nullptr, nullptr, 0, 0};
    }
}

// Already what browsers play: 4:2:0 H.264 goes into MP4 as it is.
bool PlayableH264(const AVStream& video) {
    return video.codecpar->codec_id == AV_CODEC_ID_H264 &&
           video.codecpar->format == AV_PIX_FMT_YUV420P;
}

void QuietLibraries() {
    // The log level is global to libavutil, so it is set once; a static's initialiser runs only
    // once even when threads meet here.
    static const bool once = (av_log_set_level(AV_LOG_ERROR), true);
    (void)once;
}

} // namespace

MoviePipeline::MoviePipeline(ConversionSettings settings, bool refuseEncoder,
                             ConversionProgress progress)
    : m_settings(settings), m_refuseEncoder(refuseEncoder), m_progress(std::move(progress)) {}

// Maps 0..10000 onto CRF 51..0, where lower is better; a value outside the range takes the
// default. 5500 gives 51 * 0.45 = 22.95, rounded to 23.
int MoviePipeline::H264Crf(int quality) {
    const int q = quality < 0 || quality > 10000 ? kDefaultQuality : quality;
    return int(std::lround(51 * (10000 - q) / 10000.0));
}

// The same mapping on VP9's scale of 63..0: 5500 gives 28.35, rounded to 28.
int MoviePipeline::Vp9Crf(int quality) {
    const int q = quality < 0 || quality > 10000 ? kDefaultQuality : quality;
    return int(std::lround(63 * (10000 - q) / 10000.0));
}

ConversionError MoviePipeline::Report(double fraction) {
    // The streams interleave: a packet of one may start before one of the
    // other read earlier. The percentage only goes up.
    const int percent = int(fraction * 100);
    // The callback is asked only when the whole percentage rises, so a stop waits for the next
    // step: 0.424 and 0.428 are both 42.
    if (percent <= m_lastPercent)
        return {};
    m_lastPercent = percent;
    return !m_progress || m_progress(percent) ? ConversionError{} : ConversionError::Stopped();
}

ConversionError MoviePipeline::Convert(const std::string& source, const std::string& target) {
    QuietLibraries();
    // Below zero, so that the first Report(0) gets through, also when this object converts again.
    m_lastPercent = -1;
    if (m_settings.kind == MovieKind::Avi)
        return {AVIERR_UNSUPPORTED, "an AVI movie is saved, not converted"};
    if (ConversionError e = Report(0); e.Failed())
        return e;
    const KindPlan plan = PlanFor(m_settings.kind);
    const bool gif = m_settings.kind == MovieKind::Gif;
    double start = 0, share = 1;

    // Outlives the block below because its frame is handed to the picture's filter later.
    GifPalette palette;
    if (gif) {
        MovieInput first;
        if (ConversionError e = first.Open(source); e.Failed())
            return e;
        const auto progress = [this](double f) { return Report(f * kPaletteShare); };
        if (ConversionError e = palette.Make(first, progress); e.Failed())
            return e;
        start = kPaletteShare;
        share = 1 - kPaletteShare;
    }

    MovieInput input;
    if (ConversionError e = input.Open(source); e.Failed())
        return e;
    MovieOutput output;
    if (ConversionError e = output.Open(target, plan.format); e.Failed())
        return e;
    const AVStream& video = *input.Video();
    // When this is null the input still delivers sound packets; the loop below writes them nowhere
    // and only counts their progress.
    const AVStream* audio =
        m_settings.withSound && InfoOf(m_settings.kind).hasSound ? input.Audio() : nullptr;

    // The picture: copied, or encoded.
    std::unique_ptr<PictureEncoding> picture;
    int videoIndex = -1;
    // A copied picture ignores the quality setting.
    const bool copyVideo =
        !plan.video || (m_settings.kind == MovieKind::Mp4 && PlayableH264(video));
    std::optional<UprightRows> upright;
    if (copyVideo) {
        if (ConversionError e = output.AddCopy(video, true, videoIndex); e.Failed())
            return e;
        if (UprightRows::Needed(video)) {
            upright.emplace(video);
            // Must come before Begin: the stream's parameters can be changed only until the header
            // is written.
            UprightRows::MarkTopDown(*output.Parameters(videoIndex));
        }
    } else {
        picture = std::make_unique<PictureEncoding>();
        const int quality = m_settings.quality;
        const auto setup = [&](AVCodecContext& c, AVDictionary*& options) {
            if (gif)
                return;
            // Untagged pictures are taken for this by players; said all the same.
            c.colorspace = AVCOL_SPC_BT470BG;
            c.color_range = AVCOL_RANGE_MPEG;
            // Zero lets the codec choose the number of threads.
            c.thread_count = 0;
            if (m_settings.kind == MovieKind::Mp4) {
                // No reordered frames: each packet's time is its picture's.
                c.max_b_frames = 0;
                av_dict_set(&options, "preset", "veryfast", 0);
                av_dict_set_int(&options, "crf", H264Crf(quality), 0);
            } else {
                // With no bit rate, crf selects libvpx's constant quality; a rate would put a
                // bound on it.
                c.bit_rate = 0;
                av_dict_set_int(&options, "crf", Vp9Crf(quality), 0);
                // These three trade compression for speed.
                av_dict_set(&options, "deadline", "realtime", 0);
                av_dict_set(&options, "cpu-used", "8", 0);
                av_dict_set(&options, "row-mt", "1", 0);
            }
        };
        const std::string filter = gif ? kPaletteUse : "format=yuv420p";
        if (ConversionError e = picture->Open(video, filter, gif ? palette.Frame() : nullptr,
                                              plan.video, setup, m_refuseEncoder, output);
            e.Failed())
            return e;
    }

    // The sound: copied, or encoded.
    std::unique_ptr<SoundEncoding> sound;
    // Stays -1 when the sound is encoded or left out; only a copied stream sets it here.
    int audioIndex = -1;
    if (audio && plan.audio) {
        sound = std::make_unique<SoundEncoding>();
        if (ConversionError e = sound->Open(*audio, plan.audio, plan.audioRate, plan.audioBits,
                                            m_refuseEncoder, output);
            e.Failed())
            return e;
    } else if (audio) {
        if (ConversionError e = output.AddCopy(*audio, false, audioIndex); e.Failed())
            return e;
    }

    // All streams must exist by now, since the header describes them.
    if (ConversionError e = output.Begin(plan.muxerOptions); e.Failed())
        return e;
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        return ConversionError::Step("the conversion", AVERROR(ENOMEM));
    ConversionError error;
    while (input.Read(packet.get(), error)) {
        const bool isVideo = packet->stream_index == video.index;
        // Read passes on only the two chosen streams, so a packet that is not video proves that
        // input.Audio() is not null.
        const AVStream& from = isVideo ? video : *input.Audio();
        const double fraction = input.Fraction(*packet);
        ConversionError e;
        if (isVideo && picture)
            e = picture->Send(packet.get());
        else if (isVideo && (!upright || !(e = upright->Turn(packet.get())).Failed()))
            e = output.Write(packet.get(), videoIndex, from.time_base);
        else if (sound)
            e = sound->Send(packet.get());
        else if (audioIndex >= 0)
            e = output.Write(packet.get(), audioIndex, from.time_base);
        av_packet_unref(packet.get());
        // The factor keeps the last percent for draining and finishing. Halfway through a GIF's
        // second reading this is 0.4 + 0.6 * 0.5 * 0.99 = 0.697, shown as 69.
        if (e.Failed() || (e = Report(start + share * fraction * 0.99)).Failed())
            return e;
    }
    if (error.Failed())
        return error;
    // A null packet ends the stream; what the encoders still hold has to be written before Finish
    // adds the trailer.
    if (picture)
        if (ConversionError e = picture->Send(nullptr); e.Failed())
            return e;
    if (sound)
        if (ConversionError e = sound->Send(nullptr); e.Failed())
            return e;
    // VideoEnd is asked only now because it also depends on the latest picture time read.
    if (ConversionError e = output.Finish(input.VideoEnd(), video.time_base); e.Failed())
        return e;
    if (m_progress)
        m_progress(100); // too late to stop: the file is there
    return {};
}

} // namespace platform::vfw
