// Kernel services on POSIX: tick count, sleep, temporary-files folder,
// files, memory blocks and the current directory.
#pragma once

#include "platform/Records.h"
#include "platform/kernel/PartFile.h"

#include <string>

// Milliseconds since an arbitrary start, wrapping at 2^32 like the platform's.
DWORD GetTickCount();
void Sleep(DWORD milliseconds);

// The temporary-files folder ($TMPDIR or /tmp) with a trailing '/'. Returns
// the length written, or the length needed (with the terminator) when the
// buffer is too small, or 0 on failure.
DWORD GetTempPath(DWORD bufferLength, char* buffer);
// The current directory without a trailing '/'; same result rules.
DWORD GetCurrentDirectory(DWORD bufferLength, char* buffer);
BOOL DeleteFile(LPCTSTR path);

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(-1);

// Sharing and security arguments are accepted and ignored: POSIX has neither.
HANDLE CreateFile(LPCTSTR path, DWORD access, DWORD shareMode, void* security,
                  DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
// Writes all `length` bytes or fails; `written` (may be null) gets the count.
BOOL WriteFile(HANDLE file, const void* data, DWORD length, DWORD* written, void* overlapped);
BOOL CloseHandle(HANDLE file);
// The file's data on its disk (fdatasync): written, not only handed to the system.
BOOL FlushFileBuffers(HANDLE file);

// A new file beside `target`, under the next name of `part` that no other file has,
// created exclusively for reading and writing, with the permissions of the file it is to
// replace (else those of any new file); `part` names it while it lives.
// INVALID_HANDLE_VALUE on failure, with LastFileErrno.
HANDLE CreateFileBeside(LPCTSTR target, platform::PartFile& part);

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
// Gives `from` the name `to` in one step (a rename in the same folder); an existing `to` is
// replaced only with MOVEFILE_REPLACE_EXISTING.
BOOL MoveFileEx(LPCTSTR from, LPCTSTR to, DWORD flags);

// The errno of the last failing file call on this thread, for messages;
// the AVI services set it too. 0 when nothing has failed since it was reset.
int LastFileErrno();
void SetLastFileErrno(int error);
// The system's own words for an errno: "No space left on device".
std::string SystemErrorText(int error);

constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_ZEROINIT = 0x0040;

using HLOCAL = void*;
using HGLOBAL = void*;
HLOCAL LocalAlloc(UINT flags, std::size_t bytes);
HLOCAL LocalFree(HLOCAL block);
HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes);
HGLOBAL GlobalFree(HGLOBAL block);
