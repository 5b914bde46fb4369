// A device context deleted by whoever made it, on every path.
#pragma once

#include "platform/gdi/Gdi.h"

#include <utility>

namespace platform::gdi {

class OwnedDC {
public:
    explicit OwnedDC(HDC hdc) : m_hdc(hdc) {}
    // A context on the whole display; null when it cannot be opened.
    static OwnedDC Display() { return OwnedDC(CreateDC("DISPLAY", nullptr, nullptr, nullptr)); }
    ~OwnedDC() {
        if (m_hdc)
            DeleteDC(m_hdc);
    }
    OwnedDC(OwnedDC&& other) noexcept : m_hdc(std::exchange(other.m_hdc, nullptr)) {}
    OwnedDC& operator=(OwnedDC&&) = delete;
    OwnedDC(const OwnedDC&) = delete;
    OwnedDC& operator=(const OwnedDC&) = delete;

    HDC get() const { return m_hdc; }
    explicit operator bool() const { return m_hdc != nullptr; }

private:
    HDC m_hdc;
};

} // namespace platform::gdi
