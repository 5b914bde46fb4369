// The audio-format chooser: what it offers and what it answers.
#include "platform/Fault.h"
#include "platform/shell/ScriptedShell.h"
#include "platform/wavein/Msacm.h"
#include "platform/wavein/SoundSources.h"
#include "tests/wavein/SoundServer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>

namespace {

// Drives acmFormatChoose with a scripted shell in place of a dialog: a test queues the shell's
// answers, makes the call, then checks the code returned, the format written and the lists the
// shell was offered. The fixture gives each test a fresh request for 16-bit PCM, so a test alters
// only the part it is about.
[[maybe_unused]] const bool kSound = vistrel::test::SoundOnServer::Register();

class AcmFormatChooseTest : public testing::Test {
protected:
    void SetUp() override {
        s_server = vistrel::test::SoundOnServer::Server();
        ASSERT_TRUE(s_server && s_server->Running());
        m_choose.cbStruct = sizeof m_choose;
        // The answer is written through this pointer into m_chosen, which starts zeroed, so a test
        // can tell a written format from an untouched one.
        m_choose.pwfx = &m_chosen;
        m_choose.cbwfx = sizeof m_chosen;
        m_choose.pszTitle = "16 Bit PCM Selection";
        // Only the tag and the sample width narrow the list; the rate and channels of m_enumerate
        // stay zero and filter nothing.
        m_choose.fdwEnum = ACM_FORMATENUMF_WFORMATTAG | ACM_FORMATENUMF_WBITSPERSAMPLE;
        m_enumerate.wFormatTag = WAVE_FORMAT_PCM;
        m_enumerate.wBitsPerSample = 16;
        m_choose.pwfxEnum = &m_enumerate;
    }
    // Runs even after a failed ASSERT, so an armed fault cannot reach the next test.
    void TearDown() override { platform::fault::Disarm(); }

    static inline vistrel::test::SoundServer* s_server = nullptr;
    platform::ScriptedShell m_shell;
    // Must stay below m_shell: members are destroyed in reverse order, so the scope ends while the
    // shell it refers to still exists.
    platform::ScopedShell m_scope{m_shell};
    ACMFORMATCHOOSE m_choose{};
    WAVEFORMATEX m_chosen{};
    WAVEFORMATEX m_enumerate{};
};

TEST_F(AcmFormatChooseTest, OffersSixteenBitPcmFromEightToFortyEightKilohertz) {
    m_shell.AnswerAudioFormat(platform::AudioFormatOption{44100, 16, 2});
    ASSERT_EQ(acmFormatChoose(&m_choose), MMSYSERR_NOERROR);

    const auto offers = m_shell.AudioOffers();
    ASSERT_EQ(offers.size(), 1u);
    ASSERT_EQ(offers[0].size(), 14u) << "7 rates, mono and stereo";
    for (const auto& o : offers[0]) {
        EXPECT_EQ(o.bitsPerSample, 16);
        EXPECT_GE(o.samplesPerSec, 8000u);
        EXPECT_LE(o.samplesPerSec, 48000u);
    }
    // Two channels of 16 bits make 4 bytes a frame, and 44100 * 4 = 176400 bytes a second;
    // comparing the bytes covers cbSize too.
    const WAVEFORMATEX expected{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    EXPECT_EQ(std::memcmp(&m_chosen, &expected, sizeof expected), 0);
    EXPECT_STREQ(m_choose.szFormat, "44100 Hz, 16 Bit, Stereo");
}

// The sources come with the format: the one chosen is recorded from, only
// when the choice is made, and the chooser opens on it the next time.
TEST_F(AcmFormatChooseTest, OffersTheSourcesAndKeepsTheOneChosen) {
    using namespace platform::wavein;
    // This round names a source but cancels the format, so the source must not be kept either.
    m_shell.AnswerAudioSource(kDesktopSource);
    m_shell.AnswerAudioFormat(std::nullopt);
    EXPECT_EQ(acmFormatChoose(&m_choose), ACMERR_CANCELED);
    EXPECT_EQ(SelectedSoundSource().name, kDefaultSource) << "a cancel chooses nothing";

    m_shell.AnswerAudioSource(kMixedSource);
    m_shell.AnswerAudioFormat(platform::AudioFormatOption{48000, 16, 2});
    ASSERT_EQ(acmFormatChoose(&m_choose), MMSYSERR_NOERROR);
    const auto offered = m_shell.AudioSourceOffers();
    // The cancelled call offered its sources as well, so the second call's list is offered[1].
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[1].front(), kDefaultSource);
    EXPECT_NE(std::find(offered[1].begin(), offered[1].end(), kDesktopSource), offered[1].end());
    const SoundSource chosen = SelectedSoundSource();
    EXPECT_EQ(chosen.name, kMixedSource);
    EXPECT_EQ(DevicesOf(chosen).size(), 2u) << "the microphone and the desktop";
    // The selection outlives the fixture, so the default is put back for the tests that follow.
    SelectSoundSource({kDefaultSource, {}});
}

TEST_F(AcmFormatChooseTest, ACancelledChoiceLeavesTheFormatAlone) {
    m_shell.AnswerAudioFormat(std::nullopt);
    EXPECT_EQ(acmFormatChoose(&m_choose), ACMERR_CANCELED);
    // WAVE_FORMAT_PCM is 1, so a zero tag means nothing was written.
    EXPECT_EQ(m_chosen.wFormatTag, 0);
}

TEST_F(AcmFormatChooseTest, ARecordOfAnotherSizeIsRefused) {
    m_choose.cbStruct = 232; // the 32-bit platform's record
    EXPECT_EQ(acmFormatChoose(&m_choose), MMSYSERR_INVALPARAM);
    // No offers show that the refusal came before the shell was asked.
    EXPECT_TRUE(m_shell.AudioOffers().empty());
}

TEST_F(AcmFormatChooseTest, AnUnreachableDeviceStillOffersEveryFormat) {
    setenv("VISTREL_AUDIO_DEVICE", "vistrel_no_such_device", 1);
    m_shell.AnswerAudioFormat(platform::AudioFormatOption{8000, 16, 1});
    EXPECT_EQ(acmFormatChoose(&m_choose), MMSYSERR_NOERROR);
    // The variable belongs to the whole process, so it is cleared before the ASSERT below can end
    // the test.
    unsetenv("VISTREL_AUDIO_DEVICE");
    ASSERT_EQ(m_shell.AudioOffers().size(), 1u);
    EXPECT_EQ(m_shell.AudioOffers()[0].size(), 14u);
    EXPECT_EQ(m_chosen.nBlockAlign, 2);
}

} // namespace
