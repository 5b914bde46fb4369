// An editable view of a stream.
#include "platform/vfw/EditableStream.h"

#include <algorithm>
#include <cstring>

namespace platform::vfw {

EditableStream::EditableStream(IAVIStream* source) : m_source(source) {
    m_source->AddRef();
}

EditableStream::~EditableStream() {
    m_source->Release();
}

// The source's header with the edited fields; sizes and type stay the
// data's own, and so does the length unless the edit makes it longer (a
// save then fills the stream up to it).
HRESULT EditableStream::Info(AVISTREAMINFO& info) {
    if (HRESULT hr = m_source->Info(info); hr != AVIERR_OK)
        return hr;
    if (m_edited) {
        info.wPriority = m_edit.wPriority;
        info.wLanguage = m_edit.wLanguage;
        info.dwScale = m_edit.dwScale;
        info.dwRate = m_edit.dwRate;
        info.dwStart = m_edit.dwStart;
        info.dwQuality = m_edit.dwQuality;
        info.rcFrame = m_edit.rcFrame;
        info.dwLength = std::max(info.dwLength, m_edit.dwLength);
        std::memcpy(info.szName, m_edit.szName, sizeof info.szName);
        info.szName[sizeof info.szName - 1] = 0;
        ++info.dwEditCount;
    }
    return AVIERR_OK;
}

HRESULT EditableStream::SetFormat(LONG, const void*, LONG) {
    return AVIERR_UNSUPPORTED;
}

HRESULT EditableStream::Write(const SampleWrite&, WriteResult&) {
    return AVIERR_UNSUPPORTED;
}

HRESULT EditableStream::SetInfo(const AVISTREAMINFO& info) {
    if (info.dwRate == 0 || info.dwScale == 0)
        return AVIERR_BADPARAM; // a movie without a rate cannot be played
    m_edit = info;
    m_edited = true;
    return AVIERR_OK;
}

StreamData EditableStream::Data() {
    return m_source->Data();
}

} // namespace platform::vfw
