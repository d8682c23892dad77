// The atomic updates of an integer variable: an add, and a set on condition. Every deliverable
// exports them after its specified exports.
//
// Each reads the variable and writes what follows from it while owning the store's update mutex
// (update_lock.h), which every library of every process of the user takes for these two exports:
// no other update can come between the read and the write, so eight processes adding at once lose
// no count, and a set on condition can serve as a lock between them. The library's own store lock
// is not taken: it only orders calls within one library, and a web request of the same library
// would hold it for as long as its exchange lasts.
//
// Paths are read as the specified exports read them, without cutting the caller's string. The
// empty path, which the specified exports take for the root key's unnamed value, is refused: an
// update of it is a caller's empty string, never a count anyone keeps there.
#include <optional>

#include "exports.h"
#include "number_text.h"
#include "registry_text.h"
#include "unique_handle.h"
#include "update_lock.h"
#include "variable_path.h"
#include "win32_api.h"

namespace {

using kelpa::platform::UniqueKey;
using kelpa::store::TextQuery;

constexpr int kDone = 0;
constexpr int kNotDone = -1;
constexpr int kSwapped = 1;
constexpr int kNotSwapped = 0;

// What the variable held when the update read it.
enum class Holding { kNothing, kInteger, kOther };

// One update: the variable's key opened for reading and writing (or known missing), what the
// variable holds, and the write of a new integer. The caller owns the update mutex throughout.
class IntegerUpdate {
public:
    explicit IntegerUpdate(const kelpa::store::VariableLocation& location) : location_(location) {}

    // Reads the variable; false when the registry could not tell what it holds.
    bool Read() noexcept {
        const LONG opened = RegOpenKeyExA(HKEY_CURRENT_USER, location_.key_path.data(), 0,
                                          KEY_QUERY_VALUE | KEY_SET_VALUE, key_.put());
        if (opened == ERROR_FILE_NOT_FOUND) {
            (void)key_.release();  // nothing was opened
            holding_ = Holding::kNothing;
            return true;
        }
        if (opened != ERROR_SUCCESS) {
            return false;
        }
        kelpa::store::NumberArea buffer;
        std::string_view text;
        switch (kelpa::store::QueryText(key_.get(), location_.value_name.data(), buffer, text)) {
            case TextQuery::kMissing:
                holding_ = Holding::kNothing;
                return true;
            case TextQuery::kTooLong:
                holding_ = Holding::kOther;
                return true;
            case TextQuery::kRead:
                break;
            case TextQuery::kFailed:
                return false;
        }
        const std::optional<int> integer = kelpa::store::ParseWholeInteger(text);
        holding_ = integer ? Holding::kInteger : Holding::kOther;
        value_ = integer.value_or(0);
        return true;
    }

    Holding What() const noexcept { return holding_; }
    int Value() const noexcept { return value_; }

    // Stores `value` as PeltoSetInteger stores it, creating the key path when the key was missing.
    // True when the value was set and the key closed.
    bool Write(int value) noexcept {
        if (!key_) {
            if (RegCreateKeyExA(HKEY_CURRENT_USER, location_.key_path.data(), 0, nullptr,
                                REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key_.put(),
                                nullptr) != ERROR_SUCCESS) {
                return false;
            }
        }
        kelpa::store::NumberArea area;
        if (!kelpa::store::SetText(key_.get(), location_.value_name.data(),
                                   kelpa::store::FormatInteger(value, area))) {
            return false;
        }
        return RegCloseKey(key_.release()) == ERROR_SUCCESS;
    }

private:
    const kelpa::store::VariableLocation& location_;
    UniqueKey key_;
    Holding holding_ = Holding::kNothing;
    int value_ = 0;
};

// Where an update's path names its variable; nothing for a path the update refuses.
std::optional<kelpa::store::VariableLocation> LocateUpdated(const char* var_path) {
    if (var_path == nullptr || var_path[0] == '\0') {
        return std::nullopt;
    }
    return kelpa::store::LocateVariable(var_path);
}

}  // namespace

KELPA_EXPORT int WINAPI KelpaAddInteger(const char* var_path, int delta, int* new_value) noexcept {
    const auto location = LocateUpdated(var_path);
    if (!location || new_value == nullptr) {
        return kNotDone;
    }
    const auto hold = kelpa::store::HoldUpdateMutex();
    if (!hold) {
        return kNotDone;
    }
    IntegerUpdate update(*location);
    if (!update.Read() || update.What() == Holding::kOther) {
        return kNotDone;
    }
    const std::optional<int> sum = kelpa::store::AddWithinRange(update.Value(), delta);
    if (!sum || !update.Write(*sum)) {
        return kNotDone;
    }
    *new_value = *sum;
    return kDone;
}

KELPA_EXPORT int WINAPI KelpaSetIntegerIf(const char* var_path, int expected, int value) noexcept {
    const auto location = LocateUpdated(var_path);
    if (!location) {
        return kNotDone;
    }
    const auto hold = kelpa::store::HoldUpdateMutex();
    if (!hold) {
        return kNotDone;
    }
    IntegerUpdate update(*location);
    if (!update.Read()) {
        return kNotDone;
    }
    if (update.What() != Holding::kInteger || update.Value() != expected) {
        return kNotSwapped;
    }
    return update.Write(value) ? kSwapped : kNotDone;
}
