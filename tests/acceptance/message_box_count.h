// The connection message boxes a loaded library shows, counted instead of shown. Under Windows the
// library's import of user32's MessageBoxA is pointed at a counter of the test's own (Wine without
// a display would return at once, so no test could tell a box from none by its time); natively the
// stand-in records each box. While held, each box waits as a user who has not clicked yet would,
// until released (or a bound of its own, so that a failing test ends).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "loaded_library.h"

namespace kelpa::test {

class MessageBoxCount {
public:
    // Counts the boxes `library` shows from now on, until the count's end. One count at a time.
    explicit MessageBoxCount(const LoadedLibrary& library);
    ~MessageBoxCount();

    // Whether the boxes can be counted (under Windows: the import was found and redirected).
    bool IsCounting() const { return counting_; }
    const std::string& Why() const { return why_; }

    // The boxes shown since the count began, or since the last call.
    int Take();
    // The text of the last box counted.
    std::string LastText() const;

    // From now on each box stays up until Release (at most a minute); Release lets every box go.
    void HoldBoxes();
    void Release();
    // Whether a box is up now.
    bool BoxIsUp() const;

private:
    // What the count changed, put back by its own destructor when the count ends (after Release).
    struct Redirect;
    std::unique_ptr<Redirect> redirect_;
    bool counting_ = false;
    std::string why_;
};

}  // namespace kelpa::test
