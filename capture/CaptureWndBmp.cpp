// The BMP writer of the selection window.
#include "capture/CaptureWnd.h"

#include "platform/kernel/Kernel.h"
#include "platform/shell/Shell.h"

#include <string>

namespace {

// Planes times bits per pixel, rounded up to a depth the BMP format knows.
WORD RoundedDepth(WORD bits) {
    if (bits == 1)
        return 1;
    if (bits <= 4)
        return 4;
    if (bits <= 8)
        return 8;
    if (bits <= 16)
        return 16;
    if (bits <= 24)
        return 24;
    return 32;
}

// The working memory of one write, released on every path.
struct BmpBuffers {
    BITMAPINFO* pbmi = nullptr;
    BYTE* lpBits = nullptr;
    ~BmpBuffers() {
        if (lpBits)
            GlobalFree(lpBits);
        if (pbmi)
            LocalFree(pbmi);
    }
};

// The step's text, the file and the system's reason for the last failure.
std::string Failure(const char* text, LPCTSTR file) {
    return std::string(text) + " " + file + ": " + SystemErrorText(LastFileErrno());
}

bool WriteAll(HANDLE hf, const void* data, DWORD length) {
    DWORD written = 0;
    return WriteFile(hf, data, length, &written, nullptr) && written == length;
}

} // namespace

void CCaptureWnd::writeBMP(LPCTSTR pszFile, HDC hdc) {
    BITMAP bmp{};
    if (!GetObject(m_bitmap.GetSafeHandle(), sizeof(BITMAP), &bmp)) {
        AfxMessageBox("Could not retrieve bitmap info", MB_OK);
        return;
    }

    const WORD cClrBits = RoundedDepth(WORD(bmp.bmPlanes * bmp.bmBitsPixel));
    const DWORD entries = cClrBits < 24 ? DWORD(1) << cClrBits : 0;
    BmpBuffers buffers;
    buffers.pbmi = static_cast<BITMAPINFO*>(
        LocalAlloc(LPTR, sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD) * entries));
    if (!buffers.pbmi) {
        AfxMessageBox("writeBMP::Could not allocate memory", MB_OK);
        return;
    }

    BITMAPINFOHEADER& bih = buffers.pbmi->bmiHeader;
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = bmp.bmWidth;
    bih.biHeight = bmp.bmHeight;
    bih.biPlanes = bmp.bmPlanes;
    bih.biBitCount = bmp.bmBitsPixel;
    bih.biClrUsed = entries;
    bih.biCompression = BI_RGB;
    bih.biSizeImage = DWORD((bih.biWidth * bih.biBitCount + 31) / 32 * 4) * DWORD(bih.biHeight);
    bih.biClrImportant = 0;

    buffers.lpBits = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, bih.biSizeImage));
    if (!buffers.lpBits) {
        AfxMessageBox("writeBMP::Could not allocate memory", MB_OK);
        return;
    }
    if (!GetDIBits(hdc, static_cast<HBITMAP>(m_bitmap.GetSafeHandle()), 0, UINT(bih.biHeight),
                   buffers.lpBits, buffers.pbmi, DIB_RGB_COLORS)) {
        AfxMessageBox("writeBMP::GetDIB error", MB_OK);
        return;
    }

    const DWORD infoBytes = bih.biSize + bih.biClrUsed * sizeof(RGBQUAD);
    BITMAPFILEHEADER hdr{};
    hdr.bfType = 0x4D42; // "BM"
    hdr.bfSize = DWORD(sizeof(BITMAPFILEHEADER)) + infoBytes + bih.biSizeImage;
    hdr.bfReserved1 = 0;
    hdr.bfReserved2 = 0;
    hdr.bfOffBits = DWORD(sizeof(BITMAPFILEHEADER)) + infoBytes;

    // The picture is written beside its place and takes its name only once
    // whole and on disk: a full disk, a failure or a power cut on the way
    // leaves the picture that had the name as it was.
    platform::PartFile part(pszFile);
    HANDLE hf = CreateFileBeside(pszFile, part);
    if (hf == INVALID_HANDLE_VALUE) {
        AfxMessageBox(Failure("Could not create file for writing", pszFile).c_str(), MB_OK);
        return;
    }
    const bool written = WriteAll(hf, &hdr, sizeof(BITMAPFILEHEADER)) &&
                         WriteAll(hf, buffers.pbmi, infoBytes) &&
                         WriteAll(hf, buffers.lpBits, bih.biSizeImage) && FlushFileBuffers(hf);
    std::string failure = written ? "" : Failure("Could not write in to file", pszFile);
    if (!CloseHandle(hf) && failure.empty())
        failure = Failure("Could not close file", pszFile);
    if (failure.empty() && !MoveFileEx(part.Name().c_str(), pszFile, MOVEFILE_REPLACE_EXISTING))
        failure = Failure("Could not create file for writing", pszFile);
    if (!failure.empty()) {
        DeleteFile(part.Name().c_str());
        AfxMessageBox(failure.c_str(), MB_OK);
    }
}
