// The command line is described four times: --help, the manual page, the help
// book's page and the README. Each option --help names and each exit status
// the program has must be in all of them, so that changing one of them and
// forgetting another fails here.
#include "app/CommandLine.h"
#include "app/ExitStatus.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string ReadSource(const std::string& relative) {
    std::ifstream in(std::string(VISTREL_SOURCE_DIR) + "/" + relative);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The manual page writes a dash as "\-".
std::string WithoutRoffDashes(std::string text) {
    for (std::size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at))
        text.erase(at, 1);
    return text;
}

// The text from the first `from` to the `to` after it; empty when `from` is missing.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t start = text.find(from);
    if (start == std::string::npos)
        return "";
    return text.substr(start, text.find(to, start + from.size()) - start);
}

bool Lower(char c) {
    return c >= 'a' && c <= 'z';
}

// Every --option (two dashes, then lower-case letters and dashes, ending
// in a letter), each once.
std::set<std::string> OptionsIn(const std::string& text) {
    std::set<std::string> options;
    for (std::size_t at = 0; at + 3 < text.size();) {
        if (text.compare(at, 2, "--") != 0 || !Lower(text[at + 2])) {
            ++at;
            continue;
        }
        std::size_t end = at + 2;
        while (end < text.size() && (Lower(text[end]) || text[end] == '-'))
            ++end;
        while (text[end - 1] == '-')
            --end;
        if (end - at >= 4)
            options.insert(text.substr(at, end - at));
        at = end;
    }
    return options;
}

// The statuses app/ExitStatus.h declares (`kExitName = N`), by number.
std::set<int> DeclaredStatuses() {
    const std::string header = ReadSource("app/ExitStatus.h");
    std::set<int> statuses;
    for (std::size_t at = header.find("kExit"); at != std::string::npos;
         at = header.find("kExit", at + 1)) {
        std::size_t i = at + 5;
        while (i < header.size() && std::isalpha(static_cast<unsigned char>(header[i])))
            ++i;
        while (i < header.size() && header[i] == ' ')
            ++i;
        if (i >= header.size() || header[i] != '=')
            continue;
        ++i;
        while (i < header.size() && header[i] == ' ')
            ++i;
        if (i < header.size() && std::isdigit(static_cast<unsigned char>(header[i])))
            statuses.insert(std::stoi(header.substr(i)));
    }
    return statuses;
}

struct Description {
    const char* name;
    std::string text;          // all of it, options as a reader sees them
    std::string statuses;      // its table of exit statuses
    std::string statusPattern; // a status's number as its table starts a row, N for the number
};

std::vector<Description> Descriptions() {
    const std::string usage = CommandLine::Usage();
    const std::string manual = WithoutRoffDashes(ReadSource("dist/vistrel.1"));
    const std::string page = ReadSource("help/commandline.htm");
    const std::string readme = ReadSource("README.md");
    return {
        {"--help", usage, Between(usage, "Exit status:", "\n\n"), "\n  N  "},
        {"dist/vistrel.1", manual, Between(manual, ".SH EXIT STATUS", "\n.SH "), ".TP\n.B N\n"},
        {"help/commandline.htm", page, Between(page, "<a name=\"status\">", "</table>"),
         "<tr><td>N</td>"},
        {"README.md", readme, Between(readme, "## Exit status of the command line", "\n## "),
         "\n| N |"},
    };
}

std::string StatusRow(const Description& d, int status) {
    std::string row = d.statusPattern;
    row.replace(row.find('N'), 1, std::to_string(status));
    return row;
}

TEST(CommandLineDocs, EveryOptionOfHelpIsInEveryDescription) {
    const std::set<std::string> options = OptionsIn(CommandLine::Usage());
    // The modes and their options, as the usage lists them today: a pattern
    // that found fewer would check nothing.
    for (const char* known : {"--screenshot", "--record", "--recover", "--audio-source", "--help"})
        ASSERT_EQ(options.count(known), 1u) << known;
    for (const Description& d : Descriptions()) {
        ASSERT_FALSE(d.text.empty()) << d.name << " was not read";
        const std::set<std::string> described = OptionsIn(d.text);
        for (const std::string& option : options)
            EXPECT_EQ(described.count(option), 1u) << d.name << " does not describe " << option;
    }
}

TEST(CommandLineDocs, EveryExitStatusIsInEveryStatusTable) {
    const std::set<int> statuses = DeclaredStatuses();
    ASSERT_EQ(statuses.count(kExitOk), 1u);
    ASSERT_EQ(statuses.count(kExitSoundIncomplete), 1u);
    ASSERT_EQ(*statuses.rbegin(), int(statuses.size()) - 1) << "numbered 0, 1, 2...";
    for (const Description& d : Descriptions()) {
        ASSERT_FALSE(d.statuses.empty()) << d.name << " has no table of exit statuses";
        for (int status : statuses)
            EXPECT_NE(d.statuses.find(StatusRow(d, status)), std::string::npos)
                << d.name << "'s table of exit statuses lacks " << status;
        EXPECT_EQ(d.statuses.find(StatusRow(d, *statuses.rbegin() + 1)), std::string::npos)
            << d.name << " gives a status the program does not have";
    }
}

} // namespace
