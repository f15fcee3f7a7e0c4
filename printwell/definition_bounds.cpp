// CheckDefinitionShape: the size limit, and one pass over TOML's structure
// that finds the level of every value before toml++ builds it. The pass
// knows only what decides nesting: where a key stands (at the start of a
// line, after "{" or a comma in an inline table) and where a value does
// (after "=", in a list), strings and comments (whose brackets and dots do
// not count), table headers, lists and inline tables. Everything else
// (numbers, dates, the rules for bare keys) is left to toml++, which stops
// at the first error; up to that point both read the same structure, so no
// value deeper than the limit is ever built.
#include "printwell/definition_bounds.h"

#include <fmt/format.h>

#include <unordered_set>
#include <vector>

#include "printwell/errors.h"

namespace printwell {
namespace {

class ShapeScanner {
public:
    ShapeScanner(std::string_view text, const std::string& path) : text_(text), path_(path) {}

    void Scan() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '\n') {
                ++pos_;
                ++line_;
                // A line ends a top-level key's value; lists may span lines.
                if (open_.empty()) expect_ = Expect::TopKey;
            } else if (c == '#') {
                SkipComment();
            } else {
                Step(c);
            }
        }
    }

private:
    enum class Expect { TopKey, InlineKey, Value, AfterValue };

    // A list ('[') or inline table ('{') that is open, at its own level.
    struct Open {
        char kind;
        int level;
    };

    void Step(char c) {
        switch (expect_) {
            case Expect::TopKey:
                if (c == '[') {
                    Header();
                } else {
                    Key(tableLevel_);
                }
                break;
            case Expect::InlineKey:
                if (c == '}') {
                    Close('{');  // an empty inline table
                } else {
                    Key(open_.empty() ? tableLevel_ : open_.back().level);
                }
                break;
            case Expect::Value:
                Value(c);
                break;
            case Expect::AfterValue:
                AfterValue(c);
                break;
        }
    }

    // "[a.b]" or "[[a.b]]": the keys that follow go into a table at the
    // header's level.
    void Header() {
        const std::size_t start = pos_;
        const int headerLine = line_;
        if (++headers_ > kMaxDefinitionTableHeaders)
            Refuse(start, headerLine,
                   fmt::format("the definition has more than {} table headers; write its many sections as "
                               "inline tables (section = [{{ name = ... }}, ...]) instead",
                               kMaxDefinitionTableHeaders));
        while (pos_ < text_.size() && text_[pos_] == '[') ++pos_;
        const std::size_t keyStart = pos_;
        std::size_t lastDot = 0;
        int parts = 1;
        while (pos_ < text_.size() && text_[pos_] != ']' && text_[pos_] != '\n') {
            const char c = text_[pos_];
            if (c == '"' || c == '\'') {
                SkipString();
            } else {
                if (c == '.') {
                    ++parts;
                    lastDot = pos_;
                }
                ++pos_;
            }
        }
        tableLevel_ = parts;
        CheckLevel(parts, start, headerLine);
        // The leading parts name the tables the header's table goes into;
        // the same text names the same table, so counting the different
        // texts counts at least the tables made for them.
        if (parts > 1) {
            headerPaths_.insert(text_.substr(keyStart, lastDot - keyStart));
            if (headerPaths_.size() > kMaxDefinitionImplicitTables)
                Refuse(start, headerLine,
                       fmt::format("the table headers name more than {} different tables above them",
                                   kMaxDefinitionImplicitTables));
        }
        while (pos_ < text_.size() && text_[pos_] == ']') ++pos_;
        expect_ = Expect::AfterValue;
    }

    // A (dotted) key up to its "=", in a table at `tableLevel`.
    void Key(int tableLevel) {
        const std::size_t start = pos_;
        const int keyLine = line_;
        int parts = 1;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '=') {
                ++pos_;
                valueLevel_ = tableLevel + parts;
                CheckLevel(valueLevel_, start, keyLine);
                // Each part before the last may make a table.
                dottedTables_ += static_cast<std::size_t>(parts - 1);
                if (dottedTables_ > kMaxDefinitionImplicitTables)
                    Refuse(start, keyLine,
                           fmt::format("the dotted keys name more than {} tables (a definition needs a "
                                       "few; write them as [tables] instead)",
                                       kMaxDefinitionImplicitTables));
                expect_ = Expect::Value;
                return;
            }
            if (c == '\n' || c == '#' || c == '}' || c == ',') {
                // Not a key toml++ accepts; it reports the error there.
                expect_ = Expect::AfterValue;
                return;
            }
            if (c == '"' || c == '\'') {
                SkipString();
            } else {
                if (c == '.') ++parts;
                ++pos_;
            }
        }
    }

    void Value(char c) {
        CheckLevel(valueLevel_, pos_, line_);
        if (c == '"' || c == '\'') {
            SkipString();
            expect_ = Expect::AfterValue;
        } else if (c == '[') {
            ++pos_;
            open_.push_back({'[', valueLevel_});
            ++valueLevel_;  // its items
        } else if (c == '{') {
            ++pos_;
            open_.push_back({'{', valueLevel_});
            expect_ = Expect::InlineKey;
        } else if (c == ']') {
            Close('[');  // an empty list, or a comma before its end
        } else {
            // A number, date, time or true/false: up to what ends a value.
            while (pos_ < text_.size() &&
                   std::string_view(",]}#\n").find(text_[pos_]) == std::string_view::npos)
                ++pos_;
            expect_ = Expect::AfterValue;
        }
    }

    void AfterValue(char c) {
        if (c == ']' || c == '}') {
            Close(c == ']' ? '[' : '{');
            return;
        }
        ++pos_;
        if (c == ',' && !open_.empty()) {
            if (open_.back().kind == '[') {
                valueLevel_ = open_.back().level + 1;
                expect_ = Expect::Value;
            } else {
                expect_ = Expect::InlineKey;
            }
        }
        // Anything else is not TOML; toml++ reports it.
    }

    void Close(char kind) {
        ++pos_;
        if (!open_.empty() && open_.back().kind == kind) open_.pop_back();
        expect_ = Expect::AfterValue;
    }

    void SkipComment() {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    }

    // A basic ("...", """...""") or literal ('...', '''...''') string. A
    // one-line string that meets the end of its line stops there (toml++
    // refuses it).
    void SkipString() {
        const char quote = text_[pos_];
        const bool escapes = quote == '"';
        const bool multiLine = text_.substr(pos_, 3) == std::string(3, quote);
        pos_ += multiLine ? 3 : 1;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                if (!multiLine) return;
                ++line_;
            }
            if (escapes && c == '\\') {
                ++pos_;
                if (pos_ < text_.size() && text_[pos_] == '\n') {
                    if (!multiLine) return;
                    ++line_;
                }
                ++pos_;
                continue;
            }
            if (c == quote) {
                if (!multiLine) {
                    ++pos_;
                    return;
                }
                if (text_.substr(pos_, 3) == std::string(3, quote)) {
                    pos_ += 3;
                    // Up to two quotes more belong to the text ("""a"""""").
                    for (int extra = 0; extra < 2 && pos_ < text_.size() && text_[pos_] == quote; ++extra)
                        ++pos_;
                    return;
                }
            }
            ++pos_;
        }
    }

    void CheckLevel(int level, std::size_t start, int line) const {
        if (level <= kMaxDefinitionNesting) return;
        Refuse(start, line,
               fmt::format("it nests more than {} levels deep (each part of a table header or dotted key "
                           "and each list or inline table is a level; a definition needs at most 5)",
                           kMaxDefinitionNesting));
    }

    // Names the key or header at `start` (shortened) and what is wrong.
    [[noreturn]] void Refuse(std::size_t start, int line, const std::string& what) const {
        constexpr std::size_t kShown = 40;
        std::string_view rest = text_.substr(start);
        std::string_view where = rest.substr(0, rest.find_first_of("=\n"));
        while (!where.empty() && (where.back() == ' ' || where.back() == '\t' || where.back() == '\r'))
            where.remove_suffix(1);
        const std::string shown =
            where.size() > kShown ? std::string(where.substr(0, kShown)) + "..." : std::string(where);
        Raise(errors::kDefinitionInvalid, fmt::format("Report definition {}, line {}: '{}': {}. Correct the "
                                                      "definition file.",
                                                      path_, line, shown, what));
    }

    std::string_view text_;
    const std::string& path_;
    std::size_t pos_ = 0;
    int line_ = 1;
    Expect expect_ = Expect::TopKey;
    int tableLevel_ = 0;  // the level of the table the top-level keys go into
    int valueLevel_ = 0;  // the level of the value about to start
    std::vector<Open> open_;
    std::size_t headers_ = 0;                           // table headers so far
    std::size_t dottedTables_ = 0;                      // parts before the last, of every dotted key
    std::unordered_set<std::string_view> headerPaths_;  // the leading parts of table headers
};

}  // namespace

void CheckDefinitionShape(std::string_view text, const std::string& path) {
    if (text.size() > kMaxDefinitionBytes)
        Raise(errors::kDefinitionInvalid,
              fmt::format("Report definition {} holds more than the {} bytes (1 MiB) a definition may "
                          "have; a report needs a few kilobytes. Correct the definition file.",
                          path, kMaxDefinitionBytes));
    ShapeScanner(text, path).Scan();
}

}  // namespace printwell
