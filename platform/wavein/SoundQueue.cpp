// The sound a wave-in device holds between its threads.
#include "platform/wavein/SoundQueue.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::wavein {

void SoundQueue::SetFormat(std::size_t frameBytes, char silenceByte) {
    // At least 1, since FillFrom takes a remainder by it and zero would divide by zero.
    m_frameBytes = std::max<std::size_t>(frameBytes, 1);
    m_silenceByte = silenceByte;
}

void SoundQueue::AddSilence(std::size_t bytes) {
    if (bytes == 0)
        return;
    // Only the last item is joined, so silence added after a marker starts a run of its own behind
    // it.
    if (!m_items.empty() && m_items.back().kind == Kind::Silence)
        m_items.back().silence += bytes;
    else
        m_items.push_back(Item{Kind::Silence, {}, 0, bytes, 0});
}

void SoundQueue::AddData(std::vector<char> data, std::size_t limitBytes) {
    if (data.empty())
        return;
    m_dataBytes += data.size();
    m_items.push_back(Item{Kind::Data, std::move(data), 0, 0, 0});
    // Whole items are turned, so more than the excess can go: with a limit of 100 and two items of
    // 60, the first becomes silence and 60 bytes stay. A block larger than the limit ends up as
    // silence itself.
    for (auto it = m_items.begin(); m_dataBytes > limitBytes && it != m_items.end(); ++it) {
        if (it->kind != Kind::Data)
            continue;
        // Bytes before the offset were already taken off m_dataBytes by FillFrom.
        const std::size_t left = it->data.size() - it->offset;
        m_dataBytes -= left;
        *it = Item{Kind::Silence, {}, 0, left, 0};
    }
}

void SoundQueue::AddMarker(Kind kind, std::uint64_t seq) {
    m_items.push_back(Item{kind, {}, 0, 0, seq});
}

bool SoundQueue::FrontIsSound() const {
    return !m_items.empty() &&
           (m_items.front().kind == Kind::Data || m_items.front().kind == Kind::Silence);
}

void SoundQueue::DropFront() {
    const Item& item = m_items.front();
    if (item.kind == Kind::Data)
        m_dataBytes -= item.data.size() - item.offset;
    m_items.pop_front();
}

void SoundQueue::FillFrom(WAVEHDR& header) {
    Item& item = m_items.front();
    const std::size_t room = header.dwBufferLength - header.dwBytesRecorded;
    // With 4-byte frames, room for 10 bytes takes 8; room for less than one frame takes nothing
    // and the item stays in front.
    const std::size_t roomWhole = room - room % m_frameBytes;
    char* to = header.lpData + header.dwBytesRecorded;
    if (item.kind == Kind::Silence) {
        const std::size_t n = std::min(roomWhole, item.silence);
        std::memset(to, m_silenceByte, n);
        header.dwBytesRecorded += DWORD(n);
        item.silence -= n;
        if (item.silence == 0)
            m_items.pop_front();
        return;
    }
    const std::size_t n = std::min(roomWhole, item.data.size() - item.offset);
    std::memcpy(to, item.data.data() + item.offset, n);
    header.dwBytesRecorded += DWORD(n);
    item.offset += n;
    m_dataBytes -= n;
    if (item.offset == item.data.size())
        m_items.pop_front();
}

// The front must be a marker: sound popped here would stay counted in m_dataBytes, and an empty
// queue has no front to read.
SoundQueue::Kind SoundQueue::PopMarker(std::uint64_t& seq) {
    const Kind kind = m_items.front().kind;
    seq = m_items.front().seq;
    m_items.pop_front();
    return kind;
}

} // namespace platform::wavein
