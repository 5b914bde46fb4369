// The sound a wave-in device holds between its reader and its notifier:
// runs of recorded bytes, runs of silence (kept as a length, taking no
// room) and the markers that end input, in order. Not thread-safe: the
// device's lock guards it.
#pragma once

#include "platform/Records.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace platform::wavein {

class SoundQueue {
public:
    enum class Kind { Data, Silence, Flush, Reset };

    // Before any sound: `frameBytes`, the bytes of one frame (buffers are
    // filled in whole frames); `silenceByte`, the sample byte that is
    // silence (0x80 for 8 bits).
    void SetFormat(std::size_t frameBytes, char silenceByte);

    // Silence of `bytes`, joined to silence just before it.
    void AddSilence(std::size_t bytes);
    // Recorded bytes. Sound beyond `limitBytes` held as data becomes silence
    // of its length, oldest first, so that what follows stays in its place.
    void AddData(std::vector<char> data, std::size_t limitBytes);
    // A marker that ends input (Flush or Reset), with its number.
    void AddMarker(Kind kind, std::uint64_t seq);

    bool Empty() const { return m_items.empty(); }
    // The front is sound (data or silence), not a marker.
    bool FrontIsSound() const;
    // Drops the sound at the front (nobody has a buffer for it).
    void DropFront();
    // Fills `header` from the sound at the front, in whole frames, as far as
    // both go.
    void FillFrom(WAVEHDR& header);
    // Removes the marker at the front: its kind and number.
    Kind PopMarker(std::uint64_t& seq);
    // Bytes held as data.
    std::size_t DataBytes() const { return m_dataBytes; }

private:
    struct Item {
        Kind kind = Kind::Data;
        std::vector<char> data;  // Data
        std::size_t offset = 0;  // bytes of it given out
        std::size_t silence = 0; // Silence: bytes of it still to give out
        std::uint64_t seq = 0;   // markers
    };

    std::size_t m_frameBytes = 1;
    char m_silenceByte = 0;
    std::deque<Item> m_items;
    std::size_t m_dataBytes = 0;
};

} // namespace platform::wavein
