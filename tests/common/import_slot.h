// A loaded module's import of one function, pointed elsewhere: how the Windows tests see every
// message box a library shows (without a display Wine would return at once, unseen). Windows only.
#pragma once

#include <windows.h>

#include <cstring>

namespace kelpa::test {

// The import address table slot of `function` from `dll` (any case) in the loaded `module`, or
// null when the module imports no such function by name.
inline ULONG_PTR* ImportSlot(HMODULE module, const char* dll, const char* function) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) {
        return nullptr;
    }
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) {
            continue;
        }
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const auto* by_name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0) {
                return &slots->u1.Function;
            }
        }
    }
    return nullptr;
}

// Writes `value` into the slot, and gives back what it held.
inline ULONG_PTR ReplaceImport(ULONG_PTR* slot, ULONG_PTR value) {
    DWORD old_protection = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old_protection);
    const ULONG_PTR before = *slot;
    *slot = value;
    VirtualProtect(slot, sizeof *slot, old_protection, &old_protection);
    return before;
}

}  // namespace kelpa::test
