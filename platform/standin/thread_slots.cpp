// Thread-local slots, the monotonic tick count and the environment, over the C++ run-time.
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "standin_kernel.h"

namespace {

// As few as a test needs: one per loaded deliverable.
constexpr std::size_t kSlots = 64;

std::mutex g_mutex;
std::array<bool, kSlots> g_taken{};
// Each allocation of a slot has a new generation: a value a thread set under an earlier one reads
// as null, as the system clears a slot in every thread when it gives it out.
std::array<unsigned, kSlots> g_generation{};
struct SlotValue {
    unsigned generation = 0;
    LPVOID value = nullptr;
};
thread_local std::array<SlotValue, kSlots> t_values{};

unsigned GenerationOf(DWORD index) {
    std::lock_guard<std::mutex> hold(g_mutex);
    return g_generation[index];
}

const auto g_start = std::chrono::steady_clock::now();

}  // namespace

DWORD TlsAlloc() {
    std::lock_guard<std::mutex> hold(g_mutex);
    for (std::size_t index = 0; index < kSlots; ++index) {
        if (!g_taken[index]) {
            g_taken[index] = true;
            ++g_generation[index];
            return static_cast<DWORD>(index);
        }
    }
    return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index) {
    std::lock_guard<std::mutex> hold(g_mutex);
    if (index >= kSlots || !g_taken[index]) {
        return FALSE;
    }
    g_taken[index] = false;
    return TRUE;
}

LPVOID TlsGetValue(DWORD index) {
    if (index >= kSlots) {
        return nullptr;
    }
    const SlotValue& slot = t_values[index];
    return slot.generation == GenerationOf(index) ? slot.value : nullptr;
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
    if (index >= kSlots) {
        return FALSE;
    }
    t_values[index] = {GenerationOf(index), value};
    return TRUE;
}

ULONGLONG GetTickCount64() {
    return static_cast<ULONGLONG>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_start)
            .count());
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return 0;
    }
    const std::size_t length = std::strlen(value);
    if (length + 1 > size) {
        return static_cast<DWORD>(length + 1);
    }
    std::memcpy(buffer, value, length + 1);
    return static_cast<DWORD>(length);
}

namespace standin {

int LiveThreadSlotCount() {
    std::lock_guard<std::mutex> hold(g_mutex);
    int count = 0;
    for (const bool taken : g_taken) {
        count += taken ? 1 : 0;
    }
    return count;
}

}  // namespace standin
