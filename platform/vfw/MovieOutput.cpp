// A new movie written through libavformat beside its target.
#include "platform/vfw/MovieOutput.h"

#include "platform/kernel/FileDescriptor.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace platform::vfw {
namespace {

// A name beside `target` that no one else has, created exclusively with the
// permissions an ordinary new file gets.
int CreateBeside(const std::string& target, std::string& name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + ".part" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        FileDescriptor fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.Valid())
            return 0;
        if (errno != EEXIST)
            return AVERROR(errno);
    }
    return AVERROR(EEXIST);
}

} // namespace

MovieOutput::~MovieOutput() {
    Discard();
}

void MovieOutput::Discard() {
    if (m_context) {
        if (m_context->pb)
            avio_closep(&m_context->pb);
        avformat_free_context(m_context);
        m_context = nullptr;
    }
    if (!m_part.empty())
        ::unlink(m_part.c_str());
    m_part.clear();
}

ConversionError MovieOutput::Open(const std::string& target, const char* format) {
    m_target = target;
    if (const int made = avformat_alloc_output_context2(&m_context, nullptr, format, nullptr);
        made < 0)
        return ConversionError::Step(std::string("the ") + format + " writer", made);
    if (const int created = CreateBeside(target, m_part); created < 0) {
        m_part.clear();
        return ConversionError::Writing(created);
    }
    // The file protocol by name, so that the MP4 writer can read the file
    // back to put its index at the front.
    const std::string url = "file:" + m_part;
    m_context->url = av_strdup(url.c_str());
    if (!m_context->url)
        return ConversionError::Writing(AVERROR(ENOMEM));
    if (const int opened = avio_open(&m_context->pb, url.c_str(), AVIO_FLAG_WRITE); opened < 0)
        return ConversionError::Writing(opened);
    m_held.reset(av_packet_alloc());
    return m_held ? ConversionError{} : ConversionError::Writing(AVERROR(ENOMEM));
}

bool MovieOutput::WantsGlobalHeader() const {
    return m_context->oformat->flags & AVFMT_GLOBALHEADER;
}

ConversionError MovieOutput::AddCopy(const AVStream& source, bool video, int& index) {
    AVStream* s = avformat_new_stream(m_context, nullptr);
    if (!s)
        return ConversionError::Writing(AVERROR(ENOMEM));
    if (const int copied = avcodec_parameters_copy(s->codecpar, source.codecpar); copied < 0)
        return ConversionError::Writing(copied);
    // The recording's tag where the new container takes it (Matroska keeps
    // a VFW codec's, which tells Ut Video its layout), else the container's own.
    const AVCodecTag* const* tags = m_context->oformat->codec_tag;
    unsigned ownTag = 0;
    if (tags && av_codec_get_id(tags, source.codecpar->codec_tag) != source.codecpar->codec_id &&
        av_codec_get_tag2(tags, source.codecpar->codec_id, &ownTag))
        s->codecpar->codec_tag = 0;
    s->time_base = source.time_base;
    s->avg_frame_rate = source.avg_frame_rate;
    s->r_frame_rate = source.r_frame_rate;
    index = s->index;
    if (video)
        m_video = index;
    return {};
}

ConversionError MovieOutput::AddEncoded(const AVCodecContext& encoder, bool video, int& index) {
    AVStream* s = avformat_new_stream(m_context, nullptr);
    if (!s)
        return ConversionError::Writing(AVERROR(ENOMEM));
    if (const int copied = avcodec_parameters_from_context(s->codecpar, &encoder); copied < 0)
        return ConversionError::Writing(copied);
    s->time_base = encoder.time_base;
    if (video)
        s->avg_frame_rate = s->r_frame_rate = encoder.framerate;
    index = s->index;
    if (video)
        m_video = index;
    return {};
}

ConversionError MovieOutput::Begin(const char* options) {
    AVDictionary* dict = nullptr;
    av_dict_parse_string(&dict, options, "=", ":", 0);
    const int written = avformat_write_header(m_context, &dict);
    av_dict_free(&dict);
    if (written < 0)
        return ConversionError::Writing(written);
    m_started = true;
    return {};
}

ConversionError MovieOutput::Write(AVPacket* packet, int index, AVRational timeBase) {
    packet->stream_index = index;
    packet->pos = -1;
    av_packet_rescale_ts(packet, timeBase, m_context->streams[index]->time_base);
    if (index == m_video) {
        // The held packet lasts until this one starts.
        if (m_holding)
            if (ConversionError e = WriteHeld(packet->pts); e.Failed())
                return e;
        av_packet_move_ref(m_held.get(), packet);
        m_holding = true;
        return {};
    }
    const int written = av_interleaved_write_frame(m_context, packet);
    return written < 0 ? ConversionError::Writing(written) : ConversionError{};
}

ConversionError MovieOutput::WriteHeld(std::int64_t end) {
    m_holding = false;
    if (m_held->pts != AV_NOPTS_VALUE && end > m_held->pts)
        m_held->duration = end - m_held->pts;
    const int written = av_interleaved_write_frame(m_context, m_held.get());
    av_packet_unref(m_held.get());
    return written < 0 ? ConversionError::Writing(written) : ConversionError{};
}

ConversionError MovieOutput::Finish(std::int64_t videoEnd, AVRational timeBase) {
    if (m_holding) {
        const AVRational own = m_context->streams[m_video]->time_base;
        const std::int64_t end = av_rescale_q(videoEnd, timeBase, own);
        // GIF takes the last picture's time as an option of its writer.
        if (m_held->pts != AV_NOPTS_VALUE && end > m_held->pts &&
            std::string(m_context->oformat->name) == "gif")
            av_opt_set_int(
                m_context->priv_data, "final_delay",
                std::max<std::int64_t>(1, av_rescale_q(end - m_held->pts, own, {1, 100})), 0);
        if (ConversionError e = WriteHeld(end); e.Failed())
            return e;
    }
    if (const int ended = av_write_trailer(m_context); ended < 0)
        return ConversionError::Writing(ended);
    if (const int closed = avio_closep(&m_context->pb); closed < 0)
        return ConversionError::Writing(closed);
    // On disk before it takes the name: a power cut after the rename must
    // not leave an empty movie where the old file was.
    FileDescriptor fd(::open(m_part.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid() || ::fdatasync(fd.Get()) != 0)
        return ConversionError::Writing(AVERROR(errno));
    if (::rename(m_part.c_str(), m_target.c_str()) != 0)
        return ConversionError::Writing(AVERROR(errno));
    m_part.clear();
    return {};
}

} // namespace platform::vfw
