// The sound a device holds between its threads: whole frames into buffers,
// silence in the place of sound it could not keep, markers in order.
#include "platform/wavein/SoundQueue.h"

#include <gtest/gtest.h>

#include <vector>

using platform::wavein::SoundQueue;

namespace {

std::vector<char> Bytes(std::initializer_list<int> values) {
    std::vector<char> bytes;
    for (int v : values)
        bytes.push_back(char(v));
    return bytes;
}

// What the notifier would put into one buffer of `length` bytes.
std::vector<char> Fill(SoundQueue& queue, DWORD length) {
    std::vector<char> buffer(length, char(0x55));
    WAVEHDR header{};
    header.lpData = buffer.data();
    header.dwBufferLength = length;
    while (queue.FrontIsSound()) {
        const DWORD before = header.dwBytesRecorded;
        queue.FillFrom(header);
        if (header.dwBytesRecorded == before)
            break; // no whole frame fits any more
    }
    buffer.resize(header.dwBytesRecorded);
    return buffer;
}

} // namespace

TEST(SoundQueue, BuffersTakeWholeFramesOfSoundAndSilenceInOrder) {
    SoundQueue queue;
    queue.SetFormat(2, 0);
    queue.AddData(Bytes({1, 2, 3, 4}), 1000);
    queue.AddSilence(2);
    queue.AddSilence(2); // joined to the silence before it
    queue.AddData(Bytes({5, 6}), 1000);
    EXPECT_EQ(queue.DataBytes(), 6u);
    EXPECT_EQ(Fill(queue, 3), Bytes({1, 2})) << "the odd byte of room stays empty";
    EXPECT_EQ(Fill(queue, 8), Bytes({3, 4, 0, 0, 0, 0, 5, 6}));
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.DataBytes(), 0u);
}

TEST(SoundQueue, SoundBeyondTheLimitBecomesSilenceOfItsLengthOldestFirst) {
    SoundQueue queue;
    queue.SetFormat(1, char(0x80)); // 8-bit sound: silence is 0x80
    queue.AddData(Bytes({1, 2, 3}), 4);
    EXPECT_EQ(Fill(queue, 1), Bytes({1})) << "the part already given out is not held";
    queue.AddData(Bytes({4, 5, 6}), 4);
    EXPECT_EQ(queue.DataBytes(), 3u);
    EXPECT_EQ(Fill(queue, 10), Bytes({-128, -128, 4, 5, 6}));
}

TEST(SoundQueue, DroppedSoundFreesItsRoomAndMarkersComeInOrder) {
    SoundQueue queue;
    queue.SetFormat(2, 0);
    queue.AddData(Bytes({1, 2, 3, 4}), 1000);
    queue.AddMarker(SoundQueue::Kind::Flush, 7);
    queue.AddMarker(SoundQueue::Kind::Reset, 8);
    ASSERT_TRUE(queue.FrontIsSound());
    queue.DropFront();
    EXPECT_EQ(queue.DataBytes(), 0u);
    std::uint64_t seq = 0;
    ASSERT_FALSE(queue.FrontIsSound());
    EXPECT_EQ(queue.PopMarker(seq), SoundQueue::Kind::Flush);
    EXPECT_EQ(seq, 7u);
    EXPECT_EQ(queue.PopMarker(seq), SoundQueue::Kind::Reset);
    EXPECT_EQ(seq, 8u);
    EXPECT_TRUE(queue.Empty());
}
