// The recorder's format, buffer and device texts.
#include "avi/VoiceRecording.h"
#include "platform/Fault.h"

#include <gtest/gtest.h>

namespace {

// Block align is channels times bits over 8, and the byte rate is that times the sample rate: 2 x
// 16 / 8 = 4, and 4 x 44100 = 176400.
TEST(VoiceBase, FormatAndBufferFollowTheChosenFormat) {
    struct Case {
        DWORD rate;
        WORD bits, channels;
        WORD blockAlign;
        DWORD bytesPerSecond;
    } cases[] = {{8000, 8, 1, 1, 8000},
                 {44100, 16, 2, 4, 176400},
                 {22050, 16, 1, 2, 44100},
                 {48000, 16, 2, 4, 192000}};
    // Checked without SetFormat, so the constructor alone must leave a usable PCM format, one byte
    // a sample at 8000 a second, and no buffer.
    CVoiceBase fresh;
    EXPECT_EQ(fresh.m_waveFormat.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(fresh.m_waveFormat.nSamplesPerSec, 8000u);
    EXPECT_EQ(fresh.m_waveFormat.nBlockAlign, 1);
    EXPECT_EQ(fresh.m_pBuffer, nullptr);
    for (const Case& c : cases) {
        CVoiceBase voice;
        voice.SetFormat(c.rate, c.bits, c.channels);
        EXPECT_EQ(voice.m_waveFormat.nBlockAlign, c.blockAlign);
        EXPECT_EQ(voice.m_waveFormat.nAvgBytesPerSec, c.bytesPerSecond);
        EXPECT_EQ(voice.m_waveFormat.cbSize, 0);
        // The argument 1 asks for one second of sound, so the size must equal the byte rate just
        // set: 8000 for the first case, 192000 for the last. The wave header must point at that
        // same memory, with its flags cleared.
        ASSERT_TRUE(voice.AllocBuffer(1));
        EXPECT_EQ(voice.m_dwBufferSize, c.bytesPerSecond);
        EXPECT_EQ(voice.m_waveHdr.lpData, voice.m_pBuffer);
        EXPECT_EQ(voice.m_waveHdr.dwBufferLength, c.bytesPerSecond);
        EXPECT_EQ(voice.m_waveHdr.dwFlags, 0u);
    }
}

TEST(VoiceBase, AFailedAllocationLeavesNoBuffer) {
    CVoiceBase voice;
    ASSERT_TRUE(voice.AllocBuffer(1));
    // The fault is armed after one allocation has succeeded, so m_pBuffer held a live pointer
    // before the failing call. The null check below therefore proves that a failed call leaves no
    // stale pointer from the earlier buffer.
    platform::fault::Scoped failing("GlobalAlloc");
    EXPECT_FALSE(voice.AllocBuffer(1));
    EXPECT_EQ(voice.m_pBuffer, nullptr);
}

TEST(VoiceBase, DeviceResultsHaveTheirTexts) {
    // Texts are compared exactly, trailing spaces included. 1, 5 and 515 have no text of their own
    // and share the general one.
    const std::pair<MMRESULT, const char*> cases[] = {
        {2, "Specified device identifier is out of range."},
        {4, "Specified resource is already allocated."},
        {6, "No device driver is present. "},
        {7, "Unable to allocate or lock memory. "},
        {8, "Specified device is synchronous and does not support pausing. "},
        {32, "Attempted to open with an unsupported waveform-audio format."},
        {33, "The buffer pointed to by the pwh parameter is still in the queue."},
        {34, "The buffer pointed to by the pwh parameter hasn't been prepared. "},
        {35, "The device is synchronous but waveOutOpen was calledwithout using the "
             "WAVE_ALLOWSYNC flag. "},
        {1, "Unspecified error"},
        {5, "Unspecified error"},
        {515, "Unspecified error"}};
    // One object goes through all the cases, so each nonzero result must replace the text of the
    // one before, while 0 in between must not clear it.
    CVoiceBase voice;
    EXPECT_EQ(voice.GetErrorText(), "");
    for (const auto& [result, text] : cases) {
        voice.SetErrorText(result);
        EXPECT_EQ(voice.GetErrorText(), text) << result;
        voice.SetErrorText(0);
        EXPECT_EQ(voice.GetErrorText(), text) << "0 leaves the text";
    }
}

TEST(VoiceRecording, AFailedOpenLeavesNoDeviceAndSaysWhy) {
    const std::pair<const char*, const char*> cases[] = {
        {"waveInOpen=4", "Specified resource is already allocated."},
        {"waveInOpen=5", "Unspecified error"}};
    for (const auto& [fault, text] : cases) {
        CVoiceRecording recorder;
        // The number after the equals sign picks the text: 4 yields the same words as result 4 in
        // the table above, and 5 the general text. Being declared after the recorder, the fault is
        // gone before the recorder is destroyed.
        platform::fault::Scoped failing(fault);
        EXPECT_FALSE(recorder.Open());
        EXPECT_FALSE(recorder.IsOpen());
        EXPECT_EQ(recorder.GetErrorText(), text);
        EXPECT_NE(recorder.m_nResult.load(), 0u);
    }
}

} // namespace
