// Fuzzes SqlAdjust, the adjustment every statement passes before it reaches
// the database engine. Besides "no crash", it checks:
//  - the apostrophe repair only ever inserts an apostrophe right after an
//    apostrophe, and leaves a text with an even number of them alone;
//  - true and false become -1 and 0 exactly where they stand as whole words
//    outside quoted values and bracketed names (compared with a small model
//    written here), so nothing inside a quoted value changes;
//  - a well-formed quoted value written with SqlText keeps every character,
//    even when a later value in the statement carries a stray apostrophe.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "general/sql_text.h"

namespace {

using tallyleaf::general::SqlAdjust;
using tallyleaf::general::SqlText;

[[noreturn]] void Fail(const char* what, const std::string& input, const std::string& output) {
    std::fprintf(stderr, "%s\n  input:  [%s]\n  output: [%s]\n", what, input.c_str(), output.c_str());
    std::abort();
}

bool IsWordCharacter(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '_' ||
           u >= 0x80;
}

// The model: whole words true/false outside '...', "..." (a doubled quote
// escapes) and [...] become -1 and 0. An unterminated quote runs to the end.
std::string ReplaceWordsModel(const std::string& sql) {
    std::string out;
    std::size_t i = 0;
    while (i < sql.size()) {
        char c = sql[i];
        if (c == '\'' || c == '"' || c == '[') {
            char close = c == '[' ? ']' : c;
            std::size_t j = i + 1;
            while (j < sql.size()) {
                if (sql[j] == close) {
                    if (close != ']' && j + 1 < sql.size() && sql[j + 1] == close) {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            out.append(sql, i, j - i);
            i = j;
        } else if (IsWordCharacter(c)) {
            std::size_t j = i;
            while (j < sql.size() && IsWordCharacter(sql[j])) ++j;
            std::string_view word(sql.data() + i, j - i);
            out += word == "true" ? "-1" : word == "false" ? "0" : std::string(word);
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Every lower-case "true"/"false" written in capitals: the repair's tests
// ignore letter case, and SqlAdjust then has no word to replace.
std::string HideWords(std::string text) {
    for (std::string_view word : {"true", "false"}) {
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
            for (std::size_t k = 0; k < word.size(); ++k)
                text[at + k] = static_cast<char>(word[k] - 'a' + 'A');
        }
    }
    return text;
}

std::size_t Apostrophes(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\''));
}

void CheckAdjust(const std::string& input) {
    std::string sql = input;
    std::string result = SqlAdjust(sql);
    if (sql != result) Fail("the caller's text differs from the result", input, result);

    // The repair alone: on a text without the words, SqlAdjust only repairs.
    std::string hidden = HideWords(input);
    std::string hiddenCopy = hidden;
    std::string repairedHidden = SqlAdjust(hiddenCopy);
    if (Apostrophes(input) % 2 == 0 && repairedHidden != hidden)
        Fail("an even number of apostrophes was changed by the repair", input, repairedHidden);
    // Map the insertions back onto the original letters.
    std::string repaired;
    std::size_t i = 0;
    for (std::size_t j = 0; j < repairedHidden.size(); ++j) {
        if (i < hidden.size() && repairedHidden[j] == hidden[i]) {
            repaired += input[i++];
        } else if (repairedHidden[j] == '\'' && j > 0 && repairedHidden[j - 1] == '\'') {
            repaired += '\'';
        } else {
            Fail("the repair changed something other than doubling an apostrophe", input, repairedHidden);
        }
    }
    if (i != hidden.size()) Fail("the repair dropped characters", input, repairedHidden);

    if (result != ReplaceWordsModel(repaired))
        Fail("true/false were not replaced exactly as whole words outside quoted values", input, result);
}

// "... a = <SqlText(value)> and b = '<other with one stray apostrophe>'".
void CheckWellFormedValueKept(const std::string& value, std::string other, std::size_t strayAt) {
    other.erase(std::remove(other.begin(), other.end(), '\''), other.end());
    other.insert(std::min(strayAt, other.size()), 1, '\'');
    std::string prefix =
        "select * from t where a = " + SqlText(tallyleaf::platform::Variant(value)) + " and b = ";
    std::string sql = prefix + "'" + other + "'";
    std::string input = sql;
    std::string result = SqlAdjust(sql);
    if (!result.starts_with(prefix)) Fail("a well-formed quoted value was changed", input, result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    CheckAdjust(input);
    // Split at the first zero byte: a value, then the text of a second value.
    auto zero = input.find('\0');
    if (zero != std::string::npos) {
        std::string value = input.substr(0, zero);
        std::string other = input.substr(zero + 1);
        CheckWellFormedValueKept(value, other, size % 7);
    }
    return 0;
}
