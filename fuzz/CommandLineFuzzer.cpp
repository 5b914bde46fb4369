// The command-line parser over the input split into arguments at its NUL
// bytes, as the kernel hands them over.
#include "app/CommandLine.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    const char* text = reinterpret_cast<const char*>(data);
    for (std::size_t start = 0; start < size;) {
        std::size_t end = start;
        while (end < size && text[end] != '\0')
            ++end;
        args.emplace_back(text + start, end - start);
        start = end + 1;
    }
    std::string error;
    if (const std::optional<CommandLine> cl = CommandLine::Parse(args, error))
        cl->OutputPath();
    return 0;
}
