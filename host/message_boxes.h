// The command's message boxes: the desktop's modal dialogs when a display
// is at hand, "TITLE: TEXT" on standard error otherwise. A real box waits
// for OK; the text waits for Enter only when someone can see the prompt and
// answer it: standard input and standard error both terminals.
#pragma once

#include <string>

namespace tallyleaf::host {

// The handler the commands install (platform::SetMessageBoxHandler).
void ShowMessageBox(const std::string& title, const std::string& text);

}  // namespace tallyleaf::host
