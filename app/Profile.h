// The program's profile storage (the recent-file list of the framework), a
// file in the user's configuration folder. Read and written here rather
// than by the framework, so that its faults stay ours: a file that cannot
// be parsed is set aside as "<name>.bad" and the program starts afresh, and
// one that cannot be written is reported once, without a crash and without
// a half-written file left behind.
#pragma once

#include <memory>
#include <optional>
#include <string>

class wxFileConfig;

class CProfile {
public:
    // "Local AppWizard-Generated Applications/Vistrel" in the user's
    // configuration folder.
    static std::string DefaultPath();

    explicit CProfile(std::string path) : m_path(std::move(path)) {}
    const std::string& Path() const { return m_path; }

    // The settings the file holds; empty ones when there is none or it could
    // not be read. `problem` tells the person what was set aside, if anything.
    std::unique_ptr<wxFileConfig> Load(std::string& problem) const;
    // Writes the settings beside the file and renames them into its place;
    // the reason when that failed.
    std::optional<std::string> Save(wxFileConfig& config) const;

private:
    std::string m_path;
};
