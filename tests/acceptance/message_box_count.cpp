#include "message_box_count.h"

#include "test_peer.h"

#include <atomic>
#include <chrono>
#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include "import_slot.h"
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

#endif

}  // namespace

// Under Windows the library's import slot of MessageBoxA and what it held; natively the stand-in's
// wait of each box.
struct MessageBoxCount::Redirect {
#ifdef _WIN32
    ULONG_PTR* slot;
    ULONG_PTR original;
    ~Redirect() { ReplaceImport(slot, original); }
#else
    ~Redirect() { standin::SetMessageBoxWait(nullptr); }
#endif
};

MessageBoxCount::MessageBoxCount(const LoadedLibrary& library) {
    g_boxes.store(0);
    g_hold.store(false);
#ifdef _WIN32
    if (!library.IsLoaded()) {
        why_ = "the library is not loaded";
        return;
    }
    ULONG_PTR* slot = ImportSlot(static_cast<HMODULE>(library.Handle()), "user32.dll", "MessageBoxA");
    if (slot == nullptr) {
        why_ = library.Deliverable() + " imports no MessageBoxA from user32.dll";
        return;
    }
    redirect_.reset(new Redirect{slot, ReplaceImport(slot, reinterpret_cast<ULONG_PTR>(&CountedMessageBox))});
#else
    (void)library;
    standin::TakeMessageBoxes();
    standin::SetMessageBoxWait(&WhileShown);
    redirect_ = std::make_unique<Redirect>();
#endif
    counting_ = true;
}

// Every held box lets go first; then the redirect is put back.
MessageBoxCount::~MessageBoxCount() { Release(); }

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

}  // namespace kelpa::test
