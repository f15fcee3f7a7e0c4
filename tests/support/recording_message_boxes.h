// Records the message boxes a test's code shows on this thread.
#pragma once

#include <string>
#include <vector>

#include "platform/message_box.h"

namespace tallyleaf::testing {

struct ShownBox {
    std::string title;
    std::string text;
    friend bool operator==(const ShownBox&, const ShownBox&) = default;
};

class RecordingMessageBoxes {
public:
    RecordingMessageBoxes()
        : scope_([this](const std::string& title, const std::string& text) {
              boxes.push_back({title, text});
          }) {}

    std::vector<ShownBox> boxes;

private:
    platform::ScopedThreadMessageBoxHandler scope_;
};

}  // namespace tallyleaf::testing
