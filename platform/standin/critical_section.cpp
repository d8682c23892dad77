// Critical sections over a recursive mutex, with a count of live ones and an optional journal; slim
// reader/writer locks over a mutex made on first use, with a count of held ones.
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

// The mutex behind a slim lock, made by the first thread that takes it. A statically initialised
// lock lives as long as the image that holds it: the mutex is never freed.
std::mutex& MutexOf(PSRWLOCK lock) {
    std::atomic_ref<void*> slot(lock->Ptr);
    void* present = slot.load();
    if (present == nullptr) {
        auto* made = new std::mutex;
        if (slot.compare_exchange_strong(present, made)) {
            present = made;
        } else {
            delete made;
        }
    }
    return *static_cast<std::mutex*>(present);
}

}  // namespace

void AcquireSRWLockExclusive(PSRWLOCK lock) {
    MutexOf(lock).lock();
    ++g_held_srw_locks;
}

void ReleaseSRWLockExclusive(PSRWLOCK lock) {
    --g_held_srw_locks;
    MutexOf(lock).unlock();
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
