// The system user interface of the Windows build: MessageBoxW, the thread's
// window messages through PeekMessageW/DispatchMessageW (so a window's
// typed characters arrive whole, whatever the ANSI code page), and a wait
// that wakes as soon as input arrives.
#include "platform/system_ui.h"

#include "platform/windows/wide_text.h"
#include "platform/windows/windows_api.h"

namespace tallyleaf::platform {

void ShowSystemMessageBox(const std::string& title, const std::string& text) {
    // Style 0: the OK button alone, no icon. Modal: returns once dismissed.
    MessageBoxW(nullptr, WideForMessage(text).c_str(), WideForMessage(title).c_str(), MB_OK);
}

void DispatchSystemMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Leave the quit request for the host's own message loop.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void WaitForSystemInput(double seconds) {
    if (seconds <= 0) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(seconds * 1000), QS_ALLINPUT);
}

}  // namespace tallyleaf::platform
