// What the library does when the platform attaches it to or detaches it from a process.
#pragma once

#include "win32_api.h"

namespace kelpa::frame {

// Process attach creates the locks, process detach destroys them; thread attach and detach do
// nothing. Every reason is answered TRUE, so loading never fails on the library's account.
BOOL OnLibraryEntry(DWORD reason) noexcept;

}  // namespace kelpa::frame

#ifdef _WIN32
// The entry point the Windows loader calls with each reason; it answers what OnLibraryEntry does.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
#endif
