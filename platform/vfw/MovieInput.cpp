// A finished AVI movie read through libavformat.
#include "platform/vfw/MovieInput.h"

#include <algorithm>

namespace platform::vfw {

MovieInput::~MovieInput() {
    avformat_close_input(&m_context);
}

ConversionError MovieInput::Open(const std::string& path) {
    // "file:" so that no name is taken for another protocol.
    const std::string url = "file:" + path;
    if (const int opened = avformat_open_input(&m_context, url.c_str(), nullptr, nullptr);
        opened < 0)
        return ConversionError::Reading(opened);
    if (const int found = avformat_find_stream_info(m_context, nullptr); found < 0)
        return ConversionError::Reading(found);
    for (unsigned n = 0; n < m_context->nb_streams; ++n) {
        AVStream* s = m_context->streams[n];
        const AVMediaType type = s->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && !m_video)
            m_video = s;
        else if (type == AVMEDIA_TYPE_AUDIO && !m_audio)
            m_audio = s;
        else
            s->discard = AVDISCARD_ALL;
    }
    if (!m_video)
        return {AVIERR_NODATA, "the recording has no picture"};
    return {};
}

bool MovieInput::Read(AVPacket* packet, ConversionError& error) {
    for (;;) {
        const int read = av_read_frame(m_context, packet);
        if (read == AVERROR_EOF)
            return false;
        if (read < 0) {
            error = ConversionError::Reading(read);
            return false;
        }
        const bool wanted = packet->stream_index == m_video->index ||
                            (m_audio && packet->stream_index == m_audio->index);
        if (wanted && packet->size > 0) {
            // Our recordings hold no reordered pictures: a chunk's time is
            // its picture's, also where the reader gave only the one it read
            // at (the first H.264 packet), which the last picture's length
            // before the end is measured from.
            if (packet->pts == AV_NOPTS_VALUE)
                packet->pts = packet->dts;
            if (packet->stream_index == m_video->index && packet->pts != AV_NOPTS_VALUE)
                m_lastVideoPts = std::max(m_lastVideoPts, packet->pts);
            return true;
        }
        av_packet_unref(packet);
    }
}

std::int64_t MovieInput::VideoEnd() const {
    // The header's length counts every chunk, repeats at the end included;
    // a header that says less than the packets read is not believed.
    const std::int64_t header = m_video->duration != AV_NOPTS_VALUE ? m_video->duration : 0;
    return std::max(header, m_lastVideoPts + 1);
}

double MovieInput::Fraction(const AVPacket& packet) const {
    if (packet.pts == AV_NOPTS_VALUE)
        return 0;
    const AVStream* s = m_context->streams[packet.stream_index];
    const double at = double(packet.pts) * av_q2d(s->time_base);
    const double end = double(VideoEnd()) * av_q2d(m_video->time_base);
    return end > 0 ? std::clamp(at / end, 0.0, 1.0) : 0;
}

} // namespace platform::vfw
