// A compiled help file read through libchm.
#include "app/HelpArchive.h"

#include <algorithm>
#include <chm_lib.h>
#include <cstdint>

namespace {

// #SYSTEM record codes that name the book's files and title.
enum SystemCode : std::uint16_t {
    kContentsFile = 0,
    kDefaultTopic = 2,
    kTitle = 3,
};

std::uint16_t Word(const std::string& data, std::size_t at) {
    return std::uint16_t(std::uint8_t(data[at]) | std::uint8_t(data[at + 1]) << 8);
}

// A record's text: up to its first NUL.
std::string RecordText(const std::string& data, std::size_t at, std::size_t length) {
    const std::string text = data.substr(at, length);
    return text.substr(0, text.find('\0'));
}

// The unit of the uncompressed space that ends farthest into the file.
int FarthestUnit(chmFile*, chmUnitInfo* unit, void* context) {
    auto* farthest = static_cast<chmUnitInfo*>(context);
    if (unit->space == CHM_UNCOMPRESSED &&
        unit->start + unit->length > farthest->start + farthest->length)
        *farthest = *unit;
    return CHM_ENUMERATOR_CONTINUE;
}

int CollectFile(chmFile*, chmUnitInfo* unit, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(unit->path);
    return CHM_ENUMERATOR_CONTINUE;
}

} // namespace

std::string HelpArchivePath(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty() || name.front() != '/')
        name.insert(name.begin(), '/');
    return name;
}

std::unique_ptr<HelpArchive> HelpArchive::Open(const std::string& path) {
    chmFile* file = chm_open(path.c_str());
    if (!file)
        return nullptr;
    std::unique_ptr<HelpArchive> archive(new HelpArchive(file));
    if (!archive->Whole())
        return nullptr;
    archive->ReadSystem();
    return archive;
}

HelpArchive::~HelpArchive() {
    chm_close(m_file);
}

std::optional<std::string> HelpArchive::Read(const std::string& path) const {
    chmUnitInfo unit{};
    if (path.size() > CHM_MAX_PATHLEN ||
        chm_resolve_object(m_file, path.c_str(), &unit) != CHM_RESOLVE_SUCCESS)
        return std::nullopt;
    if (unit.length > kMaxFileSize)
        return std::nullopt;
    std::string data(std::size_t(unit.length), '\0');
    if (data.empty())
        return data;
    const LONGINT64 got = chm_retrieve_object(
        m_file, &unit, reinterpret_cast<unsigned char*>(data.data()), 0, LONGINT64(data.size()));
    // A damaged or cut-off file gives back less than its directory promised.
    if (got != LONGINT64(data.size()))
        return std::nullopt;
    return data;
}

bool HelpArchive::Contains(const std::string& path) const {
    chmUnitInfo unit{};
    return path.size() <= CHM_MAX_PATHLEN &&
           chm_resolve_object(m_file, path.c_str(), &unit) == CHM_RESOLVE_SUCCESS;
}

std::vector<std::string> HelpArchive::Files() const {
    std::vector<std::string> paths;
    chm_enumerate(m_file, CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES, CollectFile, &paths);
    return paths;
}

// libchm reads a file that was cut short as if the missing part were there
// (as zeros). The uncompressed space holds the compressed one, so a book is
// whole when the last byte of its farthest uncompressed unit can be read.
bool HelpArchive::Whole() const {
    chmUnitInfo farthest{};
    chm_enumerate(m_file, CHM_ENUMERATE_ALL, FarthestUnit, &farthest);
    unsigned char last = 0;
    return farthest.length == 0 ||
           chm_retrieve_object(m_file, &farthest, &last, farthest.length - 1, 1) == 1;
}

// #SYSTEM: a 32-bit version, then records of a 16-bit code, a 16-bit length
// and that many bytes, all little-endian.
void HelpArchive::ReadSystem() {
    const auto system = Read("/#SYSTEM");
    if (!system)
        return;
    const std::string& data = *system;
    for (std::size_t at = 4; at + 4 <= data.size();) {
        const std::uint16_t code = Word(data, at);
        const std::size_t length = std::min<std::size_t>(Word(data, at + 2), data.size() - at - 4);
        const std::string text = RecordText(data, at + 4, length);
        if (code == kContentsFile && !text.empty())
            m_contentsFile = HelpArchivePath(text);
        else if (code == kDefaultTopic && !text.empty())
            m_defaultTopic = HelpArchivePath(text);
        else if (code == kTitle)
            m_title = text;
        at += 4 + length;
    }
}
