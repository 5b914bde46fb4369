// The fixture of the recovery tests: the real program's leftovers (a
// recording killed outright), movies written straight under a leftover's
// name, and what a folder holds before and after.
#pragma once

#include "tests/app/BinaryTest.h"
#include "tests/wavein/SoundServer.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class LeftoverTest : public BinaryTest {
public:
    // A movie of `frames` frames written by the AVI services as `name` in
    // `folder`, as a recording leaves it; its path.
    static std::string WrittenLeftover(const std::string& folder, const std::string& name,
                                       int frames);

    // The names in a folder, sorted.
    static std::vector<std::string> Listing(const std::string& folder);
    static std::string Bytes(const std::string& path);
    static void Overwrite(const std::string& path, const std::string& bytes);
    // The first line `vistrel --recover` printed: the movie it saved.
    static std::string FirstLine(const std::string& text);

protected:
    void SetUp() override;

    // `vistrel --record` of 200 x 100 pixels, with sound when asked, killed
    // outright `ms` after it said it records: the temporary movie it leaves.
    std::string KilledRecording(int ms, bool withSound, const std::string& codec = "dib");

    std::unique_ptr<vistrel::test::SoundServer> soundServer;
};

} // namespace testsupport
