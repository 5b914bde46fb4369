// A generator with a scripted shell and a temporary-files folder of its own.
#pragma once

#include "avi/AVIGenerator.h"
#include "platform/Fault.h"
#include "platform/shell/ScriptedShell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace avitest {

class GeneratorTest : public testing::Test {
protected:
    GeneratorTest();
    ~GeneratorTest() override;

    // The temporary movies present in the folder.
    std::vector<std::string> TempMovies() const;
    // Opens with `compressor` on a 32 x 16 area and AUDIO_OFF; asserts success.
    void OpenVideo(CAVIGenerator& generator, const char* compressor = "dib");
    // Writes `count` frames of a grey level each.
    void WriteFrames(CAVIGenerator& generator, int count);
    std::string Saved(const std::string& name) const { return (m_folder / name).string(); }

    std::filesystem::path m_folder;
    platform::ScriptedShell m_shell;
    platform::ScopedShell m_scope{m_shell};
    std::vector<BYTE> m_frame;
};

} // namespace avitest
