// What the fuzz targets share: a folder of their own for the files the
// readers write or find, and the input as a file, since the readers take
// paths and descriptors rather than bytes.
#pragma once

#include "platform/kernel/FileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// "<$TMPDIR or /tmp>/vistrel-fuzz-XXXXXX/", made at the first call and
// removed with what it holds when the process ends normally (a crash
// leaves it, with the files that led there).
const std::string& Folder();

// "<Folder()>name/", made empty: nothing one input left is seen by the next.
std::string EmptySubfolder(const std::string& name);

// The bytes as an anonymous file in memory.
platform::FileDescriptor MemoryFile(const std::uint8_t* data, std::size_t size);

// The path through which `fd` opens again ("/proc/self/fd/N").
std::string PathOf(const platform::FileDescriptor& fd);

// The bytes written as the file `path`, replacing it.
bool WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size);

// A broken promise of the reader: says which and aborts, so that the
// fuzzer keeps the input.
[[noreturn]] void Fail(const std::string& what);

} // namespace fuzz
