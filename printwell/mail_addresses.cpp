// SplitAddressList: one pass that knows quotes, brackets and comments.
#include "printwell/mail_addresses.h"

namespace printwell {
namespace {

// The result is a view into the caller's text, and only spaces and tabs count as blanks. The early
// return is needed because substr throws when its start is npos.
std::string_view Trimmed(std::string_view piece) {
    const auto first = piece.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return piece.substr(first, piece.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::vector<std::string> SplitAddressList(std::string_view text) {
    std::vector<std::string> pieces;
    auto add = [&](std::string_view piece) {
        piece = Trimmed(piece);
        if (!piece.empty()) pieces.emplace_back(piece);
    };
    bool quoted = false, bracketed = false;
    int comment = 0;  // comments nest
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A parenthesis in quotes is plain text, and so is a quote in a comment, so at most one of
        // the two states holds at a time.
        if (quoted || comment > 0) {
            if (c == '\\') {
                // A backslash at the very end moves i past the text, which just ends the loop.
                ++i;  // the next character is taken as it is
            } else if (quoted && c == '"') {
                quoted = false;
            } else if (!quoted && c == '(') {
                ++comment;
            } else if (!quoted && c == ')') {
                --comment;
            }
            continue;
        }
        switch (c) {
            case '"':
                quoted = true;
                break;
            case '(':
                comment = 1;
                break;
            case '<':
                bracketed = true;
                break;
            case '>':
                bracketed = false;
                break;
            case ';':
            case ',':
                if (bracketed) break;
                add(text.substr(start, i - start));
                start = i + 1;
                break;
            default:
                break;
        }
    }
    add(text.substr(start));
    return pieces;
}

}  // namespace printwell
