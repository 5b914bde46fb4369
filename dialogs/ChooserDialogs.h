// The choosers a recording opens with: the compressor, with its quality
// where the codec has one, and the 16-bit PCM sound format.
#pragma once

#include "platform/shell/Shell.h"

class wxWindow;

std::optional<platform::CompressorChoice>
RunCompressorChooser(wxWindow* parent, const std::string& title,
                     const std::vector<platform::CompressorOption>& options, std::size_t initial);

std::optional<std::size_t>
RunAudioFormatChooser(wxWindow* parent, const std::string& title,
                      const std::vector<platform::AudioFormatOption>& options,
                      platform::AudioSources& sources);

// "44,100 Hz, 16 Bit, Stereo"
std::string DescribeAudioFormat(const platform::AudioFormatOption& format);
