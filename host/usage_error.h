// A command line that cannot be used as given: a bad date, --from after --to,
// an output that is not one, a parameter given twice. The command shows the
// message (which names the option, the value and what it accepts) and exits
// with status 2, as for CLI11's own usage errors.
#pragma once

#include <stdexcept>
#include <string>

namespace tallyleaf::host {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;

    // The message as a sentence: with its full stop.
    std::string Sentence() const {
        std::string text = what();
        if (!text.empty() && text.back() != '.') text += '.';
        return text;
    }
};

}  // namespace tallyleaf::host
