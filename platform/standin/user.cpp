/*
 * MessageBoxA builds a record that includes the critical sections the thread holds, prints it,
 * appends it under g_mutex, and only then runs the wait hook; TakeMessageBoxes swaps the list out
 * whole, so each box is returned once.
 */
#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

#include "standin_user.h"

namespace {

std::mutex g_mutex;
std::vector<standin::MessageBoxCall> g_boxes;
std::atomic<void (*)()> g_while_shown{nullptr};

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
    standin::MessageBoxCall call{owner, text == nullptr ? "" : text, caption == nullptr ? "" : caption, style,
                                 standin::SectionsHeldByThisThread()};
    std::fprintf(stderr, "standin: message box \"%s\": %s\n", call.caption.c_str(), call.text.c_str());
    {
        std::lock_guard<std::mutex> hold(g_mutex);
        g_boxes.push_back(std::move(call));
    }
    // Runs after g_mutex is released, so the hook may itself call TakeMessageBoxes without
    // deadlock.
    if (void (*while_shown)() = g_while_shown.load()) {
        while_shown();
    }
    return IDOK;
}

namespace standin {

std::vector<MessageBoxCall> TakeMessageBoxes() {
    std::lock_guard<std::mutex> hold(g_mutex);
    return std::exchange(g_boxes, {});
}

void SetMessageBoxWait(void (*while_shown)()) { g_while_shown.store(while_shown); }

}  // namespace standin
