// What the window's start-up reads from its arguments: the switches that
// keep the splash away, and the file to open as the document.
#pragma once

#include <string>
#include <vector>

class CCommandLineInfo {
public:
    bool m_bShowSplash = true;
    bool m_bRunEmbedded = false;
    bool m_bRunAutomated = false;
    std::string m_strFileName; // empty: a new document
};

// Switches are written after a dash, or after a slash when the argument is
// a single name and no such file exists (so "/Embedding" is a switch and
// "/home/me/film.vis" a file); letter case does not matter. The first other
// argument names the file; switches the program does not know are ignored.
void ParseCommandLine(const std::vector<std::string>& args, CCommandLineInfo& info);
