// The program's profile storage.
#include "app/Profile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/sstream.h>
#include <wx/stdpaths.h>

namespace {

// Counts what the parser complains of, instead of showing it: its log
// messages, and its failed checks (a line with an empty name fails one,
// which would otherwise be said at every start).
class ComplaintCounter : public wxLog {
public:
    ComplaintCounter()
        : m_previous(wxLog::SetActiveTarget(this)), m_previousCheck(wxSetAssertHandler(Check)) {
        s_failedChecks = 0;
    }
    ~ComplaintCounter() override {
        wxSetAssertHandler(m_previousCheck);
        wxLog::SetActiveTarget(m_previous);
    }
    int Complaints() const { return m_complaints + s_failedChecks; }

protected:
    void DoLogRecord(wxLogLevel level, const wxString&, const wxLogRecordInfo&) override {
        if (level <= wxLOG_Warning)
            ++m_complaints;
    }

private:
    static void Check(const wxString&, int, const wxString&, const wxString&, const wxString&) {
        ++s_failedChecks;
    }

    // The toolkit's check handler is a plain function; the profile is read
    // on the main thread only.
    static inline int s_failedChecks = 0;
    wxLog* m_previous;
    wxAssertHandler_t m_previousCheck;
    int m_complaints = 0;
};

bool ReadAll(const std::string& path, std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// The whole text written and on disk, or errno.
int WriteAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += std::size_t(n);
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

// Makes `folder` and those above it; the errno of the first that could not be made.
int MakeFolders(const std::string& folder) {
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/')
            continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

} // namespace

std::string CProfile::DefaultPath() {
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
    wxFileName file(wxStandardPaths::Get().GetUserConfigDir(), "Vistrel");
    file.AppendDir("Local AppWizard-Generated Applications");
    return file.GetFullPath().utf8_string();
}

std::unique_ptr<wxFileConfig> CProfile::Load(std::string& problem) const {
    problem.clear();
    std::string text;
    struct stat st {};
    const bool file = stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (file && !ReadAll(m_path, text))
        text.clear(); // unreadable: the save says so, if it cannot replace it either
    const wxString words = wxString::FromUTF8(text.data(), text.size());
    const bool notText = !text.empty() && words.empty(); // not UTF-8
    {
        ComplaintCounter counter;
        wxStringInputStream stream(words);
        auto config = std::make_unique<wxFileConfig>(stream);
        if (counter.Complaints() == 0 && !notText)
            return config;
    }
    // Written back, garbage would complain at every start: it goes aside.
    const std::string aside = m_path + ".bad";
    if (std::rename(m_path.c_str(), aside.c_str()) == 0)
        problem = "The settings file " + m_path + " could not be read. It is kept as " + aside +
                  ", and Vistrel starts with fresh settings.";
    else
        problem = "The settings file " + m_path + " could not be read (" + std::strerror(errno) +
                  "); Vistrel starts with fresh settings.";
    wxStringInputStream empty(wxString{});
    return std::make_unique<wxFileConfig>(empty);
}

std::optional<std::string> CProfile::Save(wxFileConfig& config) const {
    wxStringOutputStream out;
    if (!config.Save(out))
        return std::string("the settings could not be put into words");
    std::string text = out.GetString().utf8_string();
    // A reader takes a leading U+FEFF for a byte-order mark and drops it, so
    // a name that starts with one and comes first would lose it (an empty
    // name is an error at every start): such a text gets a mark of its own.
    const std::string mark = "\xEF\xBB\xBF";
    if (text.compare(0, mark.size(), mark) == 0)
        text.insert(0, mark);
    const auto slash = m_path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : m_path.substr(0, slash);
    if (const int error = MakeFolders(folder))
        return std::string(std::strerror(error));
    std::string pattern = folder + "/.Vistrel-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return std::string(std::strerror(errno));
    int error = WriteAll(fd, text);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::rename(name.data(), m_path.c_str()) != 0)
        error = errno;
    if (error == 0)
        return std::nullopt;
    ::unlink(name.data()); // nothing half-written stays behind
    return std::string(std::strerror(error));
}
