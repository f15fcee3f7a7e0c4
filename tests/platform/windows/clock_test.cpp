// The message pump: RunPendingMessages and Pause dispatch the window
// messages waiting for the thread, as a preview's print button needs.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "general/pause.h"
#include "platform/windows/windows_api.h"

namespace tallyleaf::platform {
namespace {

// The window procedure and the timer callback have fixed signatures with no room for a test's
// locals, so they report through this counter. The tests that read it set it to zero first. The
// callbacks run on the test's own thread while it pumps messages, so a plain int is enough.
int delivered = 0;

LRESULT CALLBACK CountingWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) ++delivered;
    return DefWindowProcA(window, message, wParam, lParam);
}

void CALLBACK CountingTimer(HWND, UINT, UINT_PTR timer, DWORD) {
    // A timer repeats until it is killed. At 10 ms it could fire many times within the 0.3 s
    // pause, and the expected count of 1 would not hold.
    KillTimer(nullptr, timer);
    ++delivered;
}

TEST(MessagePump, RunPendingMessagesDispatchesPostedMessages) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = CountingWindow;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "TallyleafPumpTest";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, "TallyleafPumpTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    delivered = 0;
    // Posting only queues a message: the counter stays 0 until the pump dispatches both.
    PostMessageA(window, WM_APP, 0, 0);
    PostMessageA(window, WM_APP, 0, 0);
    RunPendingMessages();
    EXPECT_EQ(delivered, 2);
    DestroyWindow(window);
}

TEST(MessagePump, PauseLetsATimerFire) {
    delivered = 0;
    ASSERT_NE(SetTimer(nullptr, 0, 10, CountingTimer), 0u);
    general::Pause(0.3);
    EXPECT_EQ(delivered, 1);
}

TEST(MessagePump, RegisteredSourcesRunToo) {
    int runs = 0;
    {
        MessageSource source([&] { ++runs; });
        RunPendingMessages();
    }
    // The source has left its scope, so this second run must not call it and runs stays 1.
    RunPendingMessages();
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace tallyleaf::platform
