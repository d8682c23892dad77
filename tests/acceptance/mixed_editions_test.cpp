// One store for both editions under load: a 32-bit and a 64-bit test host run this test at the
// same time (ctest starts both), each with several threads writing and reading variables of their
// own, the other process's, and some shared by all. Every value read must be one that some thread
// wrote whole: a thread's own variable holds exactly its last write, another's never goes back to
// an older write, and every text carries its own check pattern, so a torn or mixed value shows.
// Disabled in the ordinary run: it needs the other edition's process beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "loaded_library.h"
#include "parallel.h"
#include "registry_view.h"
#include "store_exports.h"
#include "unique_handle.h"

#ifdef _WIN32
namespace kelpa::test {
namespace {

// The two editions that share the store, each by its place in the edition table (the build passes
// both); each process is one of them.
constexpr int kOwnEdition = KELPA_EDITION_PLACE;
constexpr int kOtherEdition = KELPA_STORE_PARTNER_PLACE;
static_assert(kOwnEdition > 0 && kOtherEdition > 0 && kOwnEdition != kOtherEdition && kOtherEdition < 10,
              "the edition table gives this edition one other that shares its store");

// Bounded in rounds, never in time: each thread does at least kMinimumRounds, and goes on while
// the other process has not done its minimum yet (the 32-bit process runs through an emulator and
// is much the slower), but never past kMaximumRounds.
constexpr int kThreads = 4;
constexpr int kMinimumRounds = 250;
constexpr int kMaximumRounds = 4000;
constexpr int kSharedTexts = 3;
// How long a process waits for the other to start: only a broken run waits so long.
constexpr DWORD kRendezvousWaitMs = 180000;

// Each deliverable keeps its own lock: threads alternate between two of them, so that calls of
// one process also overlap inside it.
constexpr const char* kLibraries[] = {"KELPA_BASE", "KELPA_LADDER2"};

// A text that names its writer and round and carries a filler made from them, of a length that
// changes with the round: "e2 t1 r000123 " then the filler (the edition by its place in the table).
std::string WrittenText(int edition, int thread, int round) {
    char head[32];
    std::snprintf(head, sizeof head, "e%d t%d r%06d ", edition, thread, round);
    std::string text = head;
    const std::size_t filler_length = 16 + static_cast<std::size_t>((round * 7 + thread) % 160);
    for (std::size_t at = 0; at < filler_length; ++at) {
        text += static_cast<char>('a' + (edition + thread * 5 + round + static_cast<int>(at)) % 26);
    }
    return text;
}

struct TextOrigin {
    int edition = 0;
    int thread = -1;
    int round = -1;
};

// Who wrote `text`, when it is exactly one of the texts WrittenText gives; nothing otherwise.
std::optional<TextOrigin> OriginOf(const std::string& text) {
    TextOrigin origin;
    if (std::sscanf(text.c_str(), "e%d t%d r%d ", &origin.edition, &origin.thread, &origin.round) != 3) {
        return std::nullopt;
    }
    if ((origin.edition != kOwnEdition && origin.edition != kOtherEdition) || origin.thread < 0 ||
        origin.thread >= kThreads || origin.round < 0 || origin.round >= kMaximumRounds ||
        WrittenText(origin.edition, origin.thread, origin.round) != text) {
        return std::nullopt;
    }
    return origin;
}

// An integer that names its writer and round the same way.
int WrittenInteger(int edition, int thread, int round) { return edition * 1000000 + thread * 10000 + round; }

bool IsWrittenInteger(int value) {
    const int edition = value / 1000000;
    const int thread = value / 10000 % 100;
    const int round = value % 10000;
    return (edition == kOwnEdition || edition == kOtherEdition) && thread < kThreads &&
           round < kMaximumRounds;
}

std::string ThreadKey(int edition, int thread) {
    return "mixed\\e" + std::to_string(edition) + "_t" + std::to_string(thread);
}

// A manual-reset event both processes open by name, closed by its owner.
class NamedEvent {
public:
    explicit NamedEvent(const std::string& name)
        : handle_(CreateEventA(nullptr, TRUE, FALSE, name.c_str())) {}

    bool IsOpen() const { return handle_.is_valid(); }
    void Set() const { SetEvent(handle_.get()); }
    bool IsSet() const { return WaitForSingleObject(handle_.get(), 0) == WAIT_OBJECT_0; }
    bool WaitUpTo(DWORD milliseconds) const {
        return WaitForSingleObject(handle_.get(), milliseconds) == WAIT_OBJECT_0;
    }

private:
    platform::UniqueAny<HANDLE, CloseHandle> handle_;
};

std::string EventName(const char* what, int edition) {
    return std::string("kelpa-mixed-editions-") + what + "-e" + std::to_string(edition);
}

// What one thread does in one round: write its own variables and read them back, write a shared
// text and the shared integer, and read the other process's variables and the shared ones.
class MixedThread {
public:
    MixedThread(const StoreExports& store, int thread, std::vector<std::string>& errors)
        : store_(store), thread_(thread), errors_(errors) {}

    void Round(int round) {
        const std::string own = ThreadKey(kOwnEdition, thread_);
        const std::string text = WrittenText(kOwnEdition, thread_, round);
        Expect(store_.SetString(own + "\\text", text) == 0, "writing " + own + "\\text");
        Expect(store_.SetInteger(own + "\\count", round) == 0, "writing " + own + "\\count");
        // Nobody else writes these: they hold exactly this thread's last write.
        const std::string own_text = store_.GetString(own + "\\text");
        Expect(own_text == text, own + "\\text reads \"" + own_text + "\" after \"" + text + "\"");
        const int own_count = store_.GetInteger(own + "\\count");
        Expect(own_count == round,
               own + "\\count reads " + std::to_string(own_count) + " after " + std::to_string(round));

        const std::string shared = "mixed\\shared\\text" + std::to_string((thread_ + round) % kSharedTexts);
        Expect(store_.SetString(shared, text) == 0, "writing " + shared);
        Expect(store_.SetInteger("mixed\\shared\\count", WrittenInteger(kOwnEdition, thread_, round)) == 0,
               "writing mixed\\shared\\count");

        ReadOthers(round);
    }

private:
    void ReadOthers(int round) {
        // The other process's thread of the same number: its rounds only go forward.
        const std::string other = ThreadKey(kOtherEdition, thread_) + "\\text";
        const std::string other_text = store_.GetString(other);
        if (!IsAbsent(other_text)) {
            const auto origin = OriginOf(other_text);
            if (!origin || origin->edition != kOtherEdition || origin->thread != thread_) {
                Expect(false, other + " reads \"" + other_text + "\", which no thread wrote");
            } else {
                Expect(origin->round >= last_other_round_, other + " went back from round " +
                                                               std::to_string(last_other_round_) + " to " +
                                                               std::to_string(origin->round));
                last_other_round_ = origin->round;
            }
        }
        const std::string shared =
            "mixed\\shared\\text" + std::to_string((thread_ + round + 1) % kSharedTexts);
        const std::string shared_text = store_.GetString(shared);
        Expect(IsAbsent(shared_text) || OriginOf(shared_text).has_value(),
               shared + " reads \"" + shared_text + "\", which no thread wrote");
        const int shared_count = store_.GetInteger("mixed\\shared\\count");
        Expect(shared_count == 0 || IsWrittenInteger(shared_count),
               "mixed\\shared\\count reads " + std::to_string(shared_count) + ", which no thread wrote");
    }

    // A variable nobody has written yet (or its writer has removed at its end) reads as the empty
    // text, and as 0.
    static bool IsAbsent(const std::string& text) { return text.empty(); }

    void Expect(bool condition, const std::string& what) {
        if (!condition) {
            errors_.push_back(what);
        }
    }

    const StoreExports& store_;
    int thread_;
    std::vector<std::string>& errors_;
    int last_other_round_ = 0;
};

TEST(MixedEditions, DISABLED_BothEditionsShareTheStoreUnderLoad) {
    for (int thread = 0; thread < kThreads; ++thread) {
        DeleteKeyTree(StorePath(ThreadKey(kOwnEdition, thread)));
    }
    LoadedLibrary first(kLibraries[0]);
    LoadedLibrary second(kLibraries[1]);
    const StoreExports stores[] = {StoreExports(first), StoreExports(second)};
    for (const StoreExports& store : stores) {
        ASSERT_TRUE(store.AllResolved());
    }

    const NamedEvent own_ready(EventName("ready", kOwnEdition));
    const NamedEvent other_ready(EventName("ready", kOtherEdition));
    const NamedEvent own_minimum(EventName("minimum", kOwnEdition));
    const NamedEvent other_minimum(EventName("minimum", kOtherEdition));
    ASSERT_TRUE(own_ready.IsOpen() && other_ready.IsOpen() && own_minimum.IsOpen() && other_minimum.IsOpen());
    own_ready.Set();
    ASSERT_TRUE(other_ready.WaitUpTo(kRendezvousWaitMs)) << "the other edition's process never started";

    std::atomic<int> threads_at_minimum{0};
    std::vector<std::vector<std::string>> errors(kThreads);
    std::vector<int> rounds(kThreads, 0);
    RunOnThreads(kThreads, [&](int thread) {
        MixedThread worker(stores[thread % 2], thread, errors[static_cast<std::size_t>(thread)]);
        int round = 0;
        for (; round < kMaximumRounds; ++round) {
            if (round == kMinimumRounds && ++threads_at_minimum == kThreads) {
                own_minimum.Set();
            }
            if (round >= kMinimumRounds && other_minimum.IsSet()) {
                break;
            }
            worker.Round(round);
        }
        rounds[static_cast<std::size_t>(thread)] = round;
    });
    // A process that ran to the maximum still lets the other one stop.
    own_minimum.Set();

    std::printf("e%d: rounds per thread:", kOwnEdition);
    for (const int done : rounds) {
        std::printf(" %d", done);
    }
    std::printf("\n");
    for (int thread = 0; thread < kThreads; ++thread) {
        const auto& thread_errors = errors[static_cast<std::size_t>(thread)];
        EXPECT_TRUE(thread_errors.empty()) << "thread " << thread << ", " << thread_errors.size()
                                           << " mismatches, the first: " << thread_errors.front();
        EXPECT_GE(rounds[static_cast<std::size_t>(thread)], kMinimumRounds);
    }
    for (int thread = 0; thread < kThreads; ++thread) {
        DeleteKeyTree(StorePath(ThreadKey(kOwnEdition, thread)));
    }
}

}  // namespace
}  // namespace kelpa::test
#endif
