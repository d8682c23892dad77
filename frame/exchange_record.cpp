#include "exchange_record.h"

#include <new>
#include <utility>

#include "win32_api.h"

namespace kelpa::frame {
namespace {

struct Record {
    platform::UniqueHeapBlock body;
    std::size_t body_bytes = 0;
    platform::UniqueHeapBlock head;
    std::size_t head_bytes = 0;
    Record* previous = nullptr;
    Record* next = nullptr;
};

// The slot and the list of this library image, from process attach to process detach. The lock
// guards the list alone (a record's contents are read and written by its own thread only), for the
// few pointer writes of a link or an unlink. It is taken at thread detach under the loader's lock,
// so it must never wait for anything that could want that lock: a slim lock waits only for its
// holder, who holds it for those writes alone; it needs no initialising call and nothing to free.
DWORD g_record_slot = TLS_OUT_OF_INDEXES;
SRWLOCK g_list_lock = SRWLOCK_INIT;
Record* g_first_record = nullptr;

void Link(Record* record) noexcept {
    const auto hold = platform::AcquireExclusive(&g_list_lock);
    record->next = g_first_record;
    if (g_first_record != nullptr) {
        g_first_record->previous = record;
    }
    g_first_record = record;
}

void Unlink(Record* record) noexcept {
    const auto hold = platform::AcquireExclusive(&g_list_lock);
    if (record->previous != nullptr) {
        record->previous->next = record->next;
    } else {
        g_first_record = record->next;
    }
    if (record->next != nullptr) {
        record->next->previous = record->previous;
    }
}

// The record's blocks go with its destructor, then its own block.
void FreeRecord(Record* record) noexcept {
    record->~Record();
    HeapFree(GetProcessHeap(), 0, record);
}

Record* ThreadRecord() noexcept {
    return g_record_slot == TLS_OUT_OF_INDEXES ? nullptr : static_cast<Record*>(TlsGetValue(g_record_slot));
}

}  // namespace

void CreateExchangeRecords() noexcept { g_record_slot = TlsAlloc(); }

void DestroyExchangeRecords() noexcept {
    while (g_first_record != nullptr) {
        Record* const record = g_first_record;
        g_first_record = record->next;
        FreeRecord(record);
    }
    if (g_record_slot != TLS_OUT_OF_INDEXES) {
        TlsFree(g_record_slot);
        g_record_slot = TLS_OUT_OF_INDEXES;
    }
}

void ForgetThreadExchange() noexcept {
    Record* const record = ThreadRecord();
    if (record == nullptr) {
        return;
    }
    TlsSetValue(g_record_slot, nullptr);
    Unlink(record);
    FreeRecord(record);
}

bool KeepThreadExchange(platform::UniqueHeapBlock body, std::size_t body_bytes,
                        platform::UniqueHeapBlock head, std::size_t head_bytes) noexcept {
    ForgetThreadExchange();
    if (g_record_slot == TLS_OUT_OF_INDEXES) {
        return false;
    }
    void* const block = HeapAlloc(GetProcessHeap(), 0, sizeof(Record));
    if (block == nullptr) {
        return false;
    }
    Record* const record = new (block) Record{};
    record->body = std::move(body);
    record->body_bytes = body_bytes;
    record->head = std::move(head);
    record->head_bytes = head_bytes;
    if (!TlsSetValue(g_record_slot, record)) {
        FreeRecord(record);
        return false;
    }
    Link(record);
    return true;
}

KeptExchange LastThreadExchange() noexcept {
    const Record* const record = ThreadRecord();
    if (record == nullptr) {
        return {};
    }
    const auto* body = static_cast<const char*>(record->body.get());
    const auto* head = static_cast<const char*>(record->head.get());
    return {body == nullptr ? std::string_view() : std::string_view(body, record->body_bytes),
            head == nullptr ? std::string_view() : std::string_view(head, record->head_bytes)};
}

}  // namespace kelpa::frame
