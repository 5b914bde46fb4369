// A compiled help file (the ITSF format, ".chm") read through libchm: its
// files by path, and the book's settings from its #SYSTEM file.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct chmFile;

class HelpArchive {
public:
    // Nothing when the file is missing, unreadable, cut short or not a
    // compiled help file.
    static std::unique_ptr<HelpArchive> Open(const std::string& path);
    ~HelpArchive();
    HelpArchive(const HelpArchive&) = delete;
    HelpArchive& operator=(const HelpArchive&) = delete;

    // A file of the archive by its path ("/welcome.htm"); nothing when it is
    // absent or cannot be read whole.
    std::optional<std::string> Read(const std::string& path) const;
    bool Contains(const std::string& path) const;
    // The paths of the archive's own files (not its internal ones), in the
    // archive's order.
    std::vector<std::string> Files() const;

    // From the #SYSTEM file, as archive paths ("/welcome.htm"); empty where
    // the book does not name one.
    const std::string& DefaultTopic() const { return m_defaultTopic; }
    const std::string& ContentsFile() const { return m_contentsFile; }
    const std::string& Title() const { return m_title; }

    // Files larger than this are refused rather than read into memory.
    static constexpr std::size_t kMaxFileSize = 64u << 20;

private:
    explicit HelpArchive(chmFile* file) : m_file(file) {}
    bool Whole() const;
    void ReadSystem();

    chmFile* m_file;
    std::string m_defaultTopic;
    std::string m_contentsFile;
    std::string m_title;
};

// An archive path for a name as a book writes it: backslashes become
// slashes, and a leading slash is added ("dir\page.htm" -> "/dir/page.htm").
std::string HelpArchivePath(std::string name);
