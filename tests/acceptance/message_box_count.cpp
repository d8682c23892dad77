#include "message_box_count.h"

#include <atomic>
#include <chrono>
#include <cstring>
#ifndef _WIN32
#include <thread>
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include "win32_api.h"
#endif

namespace kelpa::test {
namespace {

// A box held up lets go by itself after this long: a test that fails does not hang.
constexpr std::chrono::seconds kLongestHold{60};
constexpr std::chrono::milliseconds kHoldPoll{5};

std::atomic<int> g_boxes{0};
std::atomic<bool> g_hold{false};
std::atomic<int> g_up{0};
// The Windows host's MinGW run-time has no std::mutex: a flag guards the text.
std::atomic_flag g_text_busy = ATOMIC_FLAG_INIT;
std::string g_last_text;

class TextHold {
public:
    TextHold() {
        while (g_text_busy.test_and_set()) {
        }
    }
    ~TextHold() { g_text_busy.clear(); }
};

void WhileShown() {
    g_up.fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + kLongestHold;
    while (g_hold.load() && std::chrono::steady_clock::now() < until) {
        PauseFor(kHoldPoll);
    }
    g_up.fetch_sub(1);
}

#ifdef _WIN32
int WINAPI CountedMessageBox(HWND, LPCSTR text, LPCSTR, UINT) {
    {
        TextHold hold;
        g_last_text = text != nullptr ? text : "";
    }
    g_boxes.fetch_add(1);
    WhileShown();
    return IDOK;
}

// The import address table entry of `function` from `dll` in the loaded `module`, or null.
void** ImportEntry(HMODULE module, const char* dll, const char* function) {
    auto* const base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) {
        return nullptr;
    }
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) {
            continue;
        }
        const DWORD lookup = entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + lookup);
        auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const auto* by_name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0) {
                return reinterpret_cast<void**>(&addresses->u1.Function);
            }
        }
    }
    return nullptr;
}

bool WriteEntry(void** entry, void* value) {
    DWORD before = 0;
    if (!VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &before)) {
        return false;
    }
    *entry = value;
    DWORD unused = 0;
    VirtualProtect(entry, sizeof *entry, before, &unused);
    return true;
}
#endif

}  // namespace

MessageBoxCount::MessageBoxCount(const LoadedLibrary& library) {
    g_boxes.store(0);
    g_hold.store(false);
#ifdef _WIN32
    if (!library.IsLoaded()) {
        why_ = "the library is not loaded";
        return;
    }
    void** entry = ImportEntry(static_cast<HMODULE>(library.Handle()), "user32.dll", "MessageBoxA");
    if (entry == nullptr) {
        why_ = library.Deliverable() + " imports no MessageBoxA from user32.dll";
        return;
    }
    original_ = *entry;
    if (!WriteEntry(entry, reinterpret_cast<void*>(&CountedMessageBox))) {
        why_ = "the import table could not be written";
        return;
    }
    patched_entry_ = entry;
#else
    (void)library;
    standin::TakeMessageBoxes();
    standin::SetMessageBoxWait(&WhileShown);
#endif
    counting_ = true;
}

MessageBoxCount::~MessageBoxCount() {
    Release();
#ifdef _WIN32
    if (patched_entry_ != nullptr) {
        WriteEntry(static_cast<void**>(patched_entry_), original_);
    }
#else
    standin::SetMessageBoxWait(nullptr);
#endif
}

int MessageBoxCount::Take() {
#ifndef _WIN32
    for (const standin::MessageBoxCall& call : standin::TakeMessageBoxes()) {
        TextHold hold;
        g_last_text = call.text;
        g_boxes.fetch_add(1);
    }
#endif
    return g_boxes.exchange(0);
}

std::string MessageBoxCount::LastText() const {
    TextHold hold;
    return g_last_text;
}

void MessageBoxCount::HoldBoxes() { g_hold.store(true); }
void MessageBoxCount::Release() { g_hold.store(false); }
bool MessageBoxCount::BoxIsUp() const { return g_up.load() > 0; }

void PauseFor(std::chrono::milliseconds duration) {
#ifdef _WIN32
    Sleep(static_cast<DWORD>(duration.count()));
#else
    std::this_thread::sleep_for(duration);
#endif
}

}  // namespace kelpa::test
