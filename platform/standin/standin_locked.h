// The stand-in's state is guarded by one mutex per file: Locked runs one look at it or one change
// of it under that mutex and gives what the step returns.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

namespace standin {

template <typename Step>
auto Locked(std::mutex& mutex, Step step) {
    std::lock_guard<std::mutex> hold(mutex);
    return step();
}

// A record of calls that a test asks for: kept from Start to Stop, which hands it over. The mutex
// of the file that keeps it guards it.
template <typename Entry>
class Journal {
public:
    void Start() {
        entries_.clear();
        on_ = true;
    }
    std::vector<Entry> Stop() {
        on_ = false;
        return std::exchange(entries_, {});
    }
    void Add(Entry entry) {
        if (on_) {
            entries_.push_back(std::move(entry));
        }
    }

private:
    bool on_ = false;
    std::vector<Entry> entries_;
};

}  // namespace standin
