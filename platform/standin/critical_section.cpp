// Critical sections over a recursive mutex, with a count of live ones and an optional journal; slim
// reader/writer locks (exclusive use only) in their own word, with a count of held ones.
#include <algorithm>
#include <atomic>
#include <mutex>

#include "standin_kernel.h"
#include "standin_locked.h"

namespace {

std::atomic<int> g_live_sections{0};
std::atomic<int> g_held_srw_locks{0};

std::mutex g_journal_mutex;
standin::Journal<standin::LockJournalEntry> g_journal;

// The sections the calling thread holds, in the order it entered them (a re-entry counts again).
thread_local std::vector<const CRITICAL_SECTION*> t_held_sections;

void Record(standin::LockEvent event, const CRITICAL_SECTION* section) {
    standin::Locked(g_journal_mutex, [&] { g_journal.Add({event, section, std::this_thread::get_id()}); });
}

std::recursive_mutex& LockOf(LPCRITICAL_SECTION section) {
    return *static_cast<std::recursive_mutex*>(section->standin_lock);
}

// A slim lock is its own pointer-sized word, as on Windows: null when free, kSlimLockHeld while
// held; a waiter sleeps on the word until it changes. Nothing is made or freed for it, so a lock in
// the static data of a library that is unloaded leaves nothing behind.
void* const kSlimLockHeld = reinterpret_cast<void*>(1);

}  // namespace

void AcquireSRWLockExclusive(PSRWLOCK lock) {
    std::atomic_ref<void*> word(lock->Ptr);
    void* seen = nullptr;
    // A strong exchange fails only when the lock is held, so the wait is for its release.
    while (!word.compare_exchange_strong(seen, kSlimLockHeld, std::memory_order_acquire)) {
        word.wait(seen, std::memory_order_relaxed);
        seen = nullptr;
    }
    ++g_held_srw_locks;
}

void ReleaseSRWLockExclusive(PSRWLOCK lock) {
    --g_held_srw_locks;
    std::atomic_ref<void*> word(lock->Ptr);
    word.store(nullptr, std::memory_order_release);
    word.notify_one();
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    section->standin_lock = new std::recursive_mutex;
    ++g_live_sections;
    Record(standin::LockEvent::Initialize, section);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    Record(standin::LockEvent::Delete, section);
    delete &LockOf(section);
    section->standin_lock = nullptr;
    --g_live_sections;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    LockOf(section).lock();
    t_held_sections.push_back(section);
    Record(standin::LockEvent::Enter, section);
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    Record(standin::LockEvent::Leave, section);
    auto last = std::find(t_held_sections.rbegin(), t_held_sections.rend(), section);
    if (last != t_held_sections.rend()) {
        t_held_sections.erase(std::next(last).base());
    }
    LockOf(section).unlock();
}

namespace standin {

int LiveCriticalSectionCount() { return g_live_sections.load(); }

int HeldSrwLockCount() { return g_held_srw_locks.load(); }

std::vector<const CRITICAL_SECTION*> SectionsHeldByThisThread() { return t_held_sections; }

void StartLockJournal() {
    standin::Locked(g_journal_mutex, [] { g_journal.Start(); });
}

std::vector<LockJournalEntry> StopLockJournal() {
    return standin::Locked(g_journal_mutex, [] { return g_journal.Stop(); });
}

}  // namespace standin
