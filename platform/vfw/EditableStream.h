// An editable view of a stream: its header can be changed (rate, scale,
// name...) while its data stays where it is, to be copied by a save. A
// length edited beyond the data's is filled by the save (silence, repeats).
#pragma once

#include "platform/vfw/AviStream.h"

namespace platform::vfw {

class EditableStream : public IAVIStream {
public:
    explicit EditableStream(IAVIStream* source);
    ~EditableStream() override;

    HRESULT Info(AVISTREAMINFO& info) override;
    HRESULT SetFormat(LONG position, const void* format, LONG size) override;
    HRESULT Write(const SampleWrite& write, WriteResult& result) override;
    HRESULT SetInfo(const AVISTREAMINFO& info) override;
    StreamData Data() override;

private:
    IAVIStream* m_source; // holds a reference
    bool m_edited = false;
    AVISTREAMINFO m_edit{};
};

} // namespace platform::vfw
