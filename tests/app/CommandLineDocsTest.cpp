// The command line is described four times: --help, the manual page, the help
// book's page and the README. Each option --help names and each exit status
// the program has must be in all of them, so that changing one of them and
// forgetting another fails here.
#include "app/CommandLine.h"
#include "app/ExitStatus.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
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

// Every --option, each once.
std::set<std::string> OptionsIn(const std::string& text) {
    static const std::regex option("--[a-z][a-z-]*[a-z]");
    std::set<std::string> options;
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
        options.insert(it->str());
    return options;
}

// The statuses app/ExitStatus.h declares, by number.
std::set<int> DeclaredStatuses() {
    const std::string header = ReadSource("app/ExitStatus.h");
    static const std::regex entry("kExit[A-Za-z]+ *= *([0-9]+)");
    std::set<int> statuses;
    for (std::sregex_iterator it(header.begin(), header.end(), entry), end; it != end; ++it)
        statuses.insert(std::stoi((*it)[1]));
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
