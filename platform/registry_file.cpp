// RegistryFile: the file's text and the index of its keys and values.
//
// The text is the file itself (decoded when it is UTF-16LE), so a file read
// and written unchanged is the same bytes, and an untouched line keeps its
// form, comment and line end. The index holds offsets and hashes only: a
// section per [KEY] line and an entry per value line, each sorted by hash
// for lookups. A value is parsed from its line when it is asked for.
// Changes splice the text: replacing a value's line shifts the offsets
// after it; anything else indexes the text again.
#include "platform/registry_file.h"

#include <algorithm>
#include <limits>
#include <span>

#include "platform/registry_syntax.h"
#include "platform/registry_text.h"
#include "platform/unicode_text.h"

namespace tallyleaf::platform {

namespace syntax = registry_syntax;

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
// In bytes, not characters.
constexpr std::size_t kProblemTextLimit = 120;
// Bytes of decoded text that Write converts for one call of the sink, so the converted copy stays
// small however large the file is.
constexpr std::size_t kUtf16Chunk = 1 << 16;
// The roots these files hold, and the other roots regedit knows.
constexpr std::string_view kRootsHeld[] = {"hkey_local_machine", "hkey_classes_root", "hkey_current_user"};
// A key under one of these is skipped without a problem; a root in neither list is reported.
constexpr std::string_view kOtherRoots[] = {"hkey_users", "hkey_current_config", "hkey_dyn_data",
                                            "hkey_performance_data"};

// One line: [begin, end) is its text, `next` where the line after starts.
struct Line {
    // next - end is the length of the line end: 2 for CR LF, 1 for a lone CR or LF, and 0 only
    // where the text stops without one.
    std::size_t begin = 0, end = 0, next = 0;
};

// In "ab\r\ncd" a call with begin 0 gives {0, 2, 4}. With begin at the text's size all three
// offsets equal it, so a caller that steps by `next` has to test for the end itself.
Line LineAt(std::string_view text, std::size_t begin) {
    std::size_t end = begin;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    std::size_t next = end;
    if (next < text.size()) {
        ++next;
        if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    }
    return {begin, end, next};
}

std::string_view LineText(std::string_view text, const Line& line) {
    return text.substr(line.begin, line.end - line.begin);
}

// Only A to Z change. Bytes of multi-byte UTF-8 characters are outside that range, so folding
// cannot damage them or change a length.
char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool FoldedEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Folded(a[i]) != Folded(b[i])) return false;
    return true;
}

bool FoldedStartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && FoldedEqual(text.substr(0, prefix.size()), prefix);
}

bool IsBlankLine(std::string_view s) { return syntax::TrimLeft(s).empty(); }

// `root` must be the whole first part of a path: a longer name that merely starts with a known
// root does not match.
bool IsKnown(std::string_view root, std::span<const std::string_view> roots) {
    return std::any_of(roots.begin(), roots.end(), [&](std::string_view r) { return FoldedEqual(r, root); });
}

// A value line and the continuation lines of its hex data: its name, its
// data with the continuations joined, and where its last line ends.
struct ValueLines {
    std::optional<syntax::ValueName> name;
    std::string joined;     // the data, when it continues over lines
    // Because this may view the struct's own `joined`, a copy of the struct would still point into
    // the original.
    std::string_view data;  // the data: in the text, or `joined`
    Line last;              // its last line
    std::size_t lines = 1;
};

// Reads one value starting at `first`. For `"a"=hex:01,\` followed by `  02` the data becomes
// `hex:01,02` and `last` is the second line. Callers must test `name` first: without a name,
// `data` is not set for this line.
void ReadValueLines(std::string_view text, const Line& first, ValueLines& out) {
    out.last = first;
    out.name = syntax::ParseValueName(syntax::TrimLeft(LineText(text, first)));
    if (!out.name) return;
    out.data = out.name->data;
    // Only hex data continues over lines. A backslash at the end of any other data is left for the
    // data parser.
    if (!syntax::IsHexData(out.data) || !syntax::TrimRight(out.data).ends_with('\\')) return;
    out.joined = syntax::TrimRight(out.data);
    out.joined.pop_back();
    for (bool open = true; open && out.last.next < text.size();) {
        Line next = LineAt(text, out.last.next);
        auto piece = syntax::Trim(LineText(text, next));
        // A key line or another value's line ends the value.
        if (piece.starts_with('[') || piece.starts_with('"') || piece.starts_with('@')) break;
        // Moved on only after the line was accepted, so a key line or value line that stops the
        // loop stays outside this value and is read on its own.
        out.last = next;
        ++out.lines;
        if (piece.ends_with('\\')) {
            piece.remove_suffix(1);
        } else {
            // The first line without a backslash is the last one. A blank line ends the value this
            // way too, and then counts as its last line.
            open = false;
        }
        out.joined += piece;
    }
    // Set only after the loop, because appending to `joined` can move its buffer and leave an
    // earlier view dangling.
    out.data = out.joined;
}

std::string_view Shortened(std::string_view text) {
    if (text.size() <= kProblemTextLimit) return text;
    return text.substr(0, Wtf8PrefixLength(text, kProblemTextLimit));
}

}  // namespace

// SubKeyNames uses this to recognise names that differ only in ASCII case.
std::string FoldRegistryName(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = Folded(c);
    return out;
}

RegistryValue RegistryValue::Text(std::string name, std::string_view text) {
    RegistryValue value{std::move(name), RegistryType::String, {}};
    // The bytes are copied as they are, so "abc" becomes four bytes with the zero, and an empty
    // text becomes the single zero byte.
    value.data.assign(text.begin(), text.end());
    value.data.push_back(0);
    return value;
}

// The byte-order mark alone decides the encoding; without one the bytes are taken as they are. The
// mark is left out of text_, so offsets do not count it, and Write puts it back.
RegistryFile RegistryFile::Parse(std::string bytes) {
    RegistryFile file;
    if (std::string_view(bytes).starts_with(kUtf16LeBom)) {
        file.encoding_ = Encoding::Utf16LeWithBom;
        std::string_view units = std::string_view(bytes).substr(kUtf16LeBom.size());
        // After the mark, the bytes 41 00 42 hold one whole unit and a spare 42. The spare is kept
        // apart from the text and Write sends it last, even after edits.
        if (units.size() % 2 != 0) file.oddTrailingByte_ = units.back();
        file.text_ = Utf16LeToWtf8(units);
        // Frees the raw bytes before the index is built, so they do not sit in memory beside the
        // decoded text. clear() could keep the buffer.
        std::string().swap(bytes);
    } else {
        if (std::string_view(bytes).starts_with(kUtf8Bom)) {
            file.encoding_ = Encoding::Utf8WithBom;
            bytes.erase(0, kUtf8Bom.size());
        }
        file.text_ = std::move(bytes);
    }
    file.Index();
    return file;
}

void RegistryFile::AddProblem(std::size_t line, std::string_view text, std::string_view reason) {
    // Counted before the limit is tested, so the total goes on rising when no more problems are
    // stored.
    ++problemCount_;
    if (problems_.size() < kProblemsKept)
        problems_.push_back({line, std::string(Shortened(text)), std::string(reason)});
}

// Rebuilds everything derived from text_: format, line end, sections, values, hash orders and
// problems. Any change to text_ that does not adjust the offsets itself must end here, or lookups
// would read the wrong places. On an empty file or one without a header it returns with the lists
// cleared, so lookups find nothing.
void RegistryFile::Index() {
    sections_.clear();
    values_.clear();
    sectionsByHash_.clear();
    valuesByHash_.clear();
    problems_.clear();
    problemCount_ = 0;
    const std::string_view text = text_;
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; })) {
        format_ = Format::Empty;
        return;
    }
    const Line header = LineAt(text, 0);
    auto format = syntax::HeaderFormat(LineText(text, header));
    if (!format) {
        format_ = Format::NotRegistry;
        return;
    }
    format_ = *format;
    // The header line sets the line end for new lines, even if later lines use another. A header
    // with no line end after it falls back to a default for its format.
    if (header.next > header.end) {
        eol_ = std::string(text.substr(header.end, header.next - header.end));
    } else {
        eol_ = format_ == Format::Version5 ? "\r\n" : "\n";
    }
    const bool version5 = format_ == Format::Version5;

    std::size_t lineNumber = 1;
    ValueLines value;
    for (std::size_t pos = header.next; pos < text.size();) {
        const Line line = LineAt(text, pos);
        ++lineNumber;
        pos = line.next;
        const std::string_view content = LineText(text, line);
        const std::string_view trimmed = syntax::TrimLeft(content);
        // Blank lines and comments get no entry, but they stay in text_ and lie within the section
        // around them.
        if (trimmed.empty() || trimmed.front() == ';') continue;

        if (trimmed.front() == '[') {
            // Every line that starts with "[" opens a section, also a broken one or a deletion.
            // Otherwise the values below it would be credited to the key before it, and that key's
            // range would run on over them.
            Section section;
            section.begin = line.begin;
            // Set for each section, understood or not, so that firstValue and valueCount form a
            // valid, possibly empty, range when the values are sorted below.
            section.firstValue = static_cast<std::uint32_t>(values_.size());
            auto inner = syntax::TrimRight(trimmed);
            if (inner.size() < 2 || !inner.ends_with(']')) {
                AddProblem(lineNumber, content, "a key line is [ROOT\\path], closed by \"]\"");
            } else {
                auto path = inner.substr(1, inner.size() - 2);
                while (path.ends_with('\\')) path.remove_suffix(1);
                // A path that is only a root has no backslash; find then gives npos and substr
                // returns the whole path.
                auto root = path.substr(0, path.find('\\'));
                if (path.starts_with('-')) {
                    // A deletion: not a key of this file.
                } else if (IsKnown(root, kRootsHeld)) {
                    section.understood = true;
                    // `path` is a view into the text, so the pointer difference is its offset. An
                    // offset stays right when the string's buffer moves; a stored view would not.
                    section.pathBegin = static_cast<std::size_t>(path.data() - text.data());
                    section.pathLength = static_cast<std::uint32_t>(path.size());
                    section.pathHash = syntax::PathHash(path);
                } else if (!IsKnown(root, kOtherRoots)) {
                    AddProblem(lineNumber, content,
                               "the key's root is none of HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, "
                               "HKEY_CLASSES_ROOT, HKEY_USERS and HKEY_CURRENT_CONFIG");
                }
            }
            sections_.push_back(section);
            continue;
        }
        // The lines of keys this file does not hold are not read at all.
        if (!sections_.empty() && !sections_.back().understood) continue;
        // Reached only for lines under an understood key or before the first key line.
        if (trimmed.front() != '"' && trimmed.front() != '@') {
            AddProblem(lineNumber, content, "this is not a [KEY] line, a value line or a ;comment");
            continue;
        }
        const std::size_t firstLineNumber = lineNumber;
        ReadValueLines(text, line, value);
        lineNumber += value.lines - 1;
        // Skips the continuation lines, which would otherwise be reported as lines of no known
        // kind.
        pos = value.last.next;
        if (!value.name) {
            AddProblem(firstLineNumber, content,
                       trimmed.front() == '@' ? "\"=\" must follow @"
                                              : "the value's name needs a closing quote and \"=\" after it");
            continue;
        }
        if (sections_.empty()) {
            AddProblem(firstLineNumber, content, "a value before the first [KEY] line belongs to no key");
            continue;
        }
        // Only checks that the data can be read. The result is dropped, and FindValue parses the
        // line again when the value is wanted.
        auto parsed = syntax::ParseValueData(value.data, version5, false);
        if (!parsed.problem.empty()) {
            // Lines it took as its continuation are read again as lines of their own.
            AddProblem(firstLineNumber, content, parsed.problem);
            lineNumber = firstLineNumber;
            pos = line.next;
            continue;
        }
        if (!parsed.value) continue;  // a deletion
        // Counts from the start of the line, leading blanks and any trailing comment included, to
        // the end of its last line without the line end. SetValue replaces exactly this range.
        const std::size_t length = value.last.end - line.begin;
        // The index stores lengths in 32 bits, so a longer value must be refused here before the
        // cast cuts its length.
        if (length > std::numeric_limits<std::uint32_t>::max()) {
            AddProblem(firstLineNumber, content, "the value is longer than 4 GB");
            continue;
        }
        values_.push_back(
            {line.begin, static_cast<std::uint32_t>(length), syntax::NameHash(value.name->name)});
        ++sections_.back().valueCount;
    }

    for (std::uint32_t i = 0; i < sections_.size(); ++i)
        if (sections_[i].understood) sectionsByHash_.push_back(i);
    // Equal hashes are ordered by index, which is file order. FindValueLine depends on this when
    // it walks a run of equal hashes backwards to get the last one.
    std::sort(sectionsByHash_.begin(), sectionsByHash_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::pair(sections_[a].pathHash, a) < std::pair(sections_[b].pathHash, b);
    });
    valuesByHash_.resize(values_.size());
    for (std::uint32_t i = 0; i < values_.size(); ++i) valuesByHash_[i] = i;
    // Each section's slice is sorted on its own, so a lookup can search one key's values. Only the
    // index numbers move; values_ stays in file order.
    for (const auto& section : sections_) {
        auto first = valuesByHash_.begin() + section.firstValue;
        std::sort(first, first + section.valueCount, [&](std::uint32_t a, std::uint32_t b) {
            return std::pair(values_[a].nameHash, a) < std::pair(values_[b].nameHash, b);
        });
    }
}

// The view is good only until text_ changes. Call it for understood sections only, as the others
// have no path offsets.
std::string_view RegistryFile::SectionPath(const Section& section) const {
    return std::string_view(text_).substr(section.pathBegin, section.pathLength);
}

// A section runs to the next "[" line, so comments and blank lines above the next key belong to
// the key before it.
std::size_t RegistryFile::SectionEnd(std::size_t index) const {
    return index + 1 < sections_.size() ? sections_[index + 1].begin : text_.size();
}

// The hashes only narrow the search; the names in the text decide, so two names with the same hash
// cannot be confused. The pointer returned goes into values_ and is stale once that changes.
const RegistryFile::ValueLine* RegistryFile::FindValueLine(std::string_view keyPath,
                                                           std::string_view name) const {
    const std::uint64_t pathHash = syntax::PathHash(keyPath);
    const std::uint32_t nameHash = syntax::NameHash(name);
    auto byPath = [&](std::uint32_t s, std::uint64_t h) { return sections_[s].pathHash < h; };
    auto lo = std::lower_bound(sectionsByHash_.begin(), sectionsByHash_.end(), pathHash, byPath);
    auto hi = lo;
    while (hi != sectionsByHash_.end() && sections_[*hi].pathHash == pathHash) ++hi;
    // The last section and, in it, the last line that give the value win.
    for (auto s = hi; s != lo;) {
        // `s` starts one past the run, so it is stepped back before it is read.
        const Section& section = sections_[*--s];
        if (!FoldedEqual(SectionPath(section), keyPath)) continue;
        auto first = valuesByHash_.begin() + section.firstValue;
        auto last = first + section.valueCount;
        auto byName = [&](std::uint32_t v, std::uint32_t h) { return values_[v].nameHash < h; };
        auto begin = std::lower_bound(first, last, nameHash, byName);
        auto end = begin;
        while (end != last && values_[*end].nameHash == nameHash) ++end;
        for (auto v = end; v != begin;) {
            const ValueLine& candidate = values_[*--v];
            // The index keeps no names, so the name is read from the line again.
            auto found =
                syntax::ParseValueName(syntax::TrimLeft(std::string_view(text_).substr(candidate.begin)));
            if (found && FoldedEqual(found->name, name)) return &candidate;
        }
    }
    return nullptr;
}

bool RegistryFile::HasKey(std::string_view keyPath) const {
    // Tries the key's own line by hash first, and scans all sections only if there is none.
    if (!IsRegistryFile()) return false;
    const std::uint64_t pathHash = syntax::PathHash(keyPath);
    auto byPath = [&](std::uint32_t s, std::uint64_t h) { return sections_[s].pathHash < h; };
    for (auto s = std::lower_bound(sectionsByHash_.begin(), sectionsByHash_.end(), pathHash, byPath);
         s != sectionsByHash_.end() && sections_[*s].pathHash == pathHash; ++s) {
        if (FoldedEqual(SectionPath(sections_[*s]), keyPath)) return true;
    }
    // A key with no line of its own exists when a key below it does.
    std::string below = std::string(keyPath) + '\\';
    // The added backslash keeps ...\Soft from being found through ...\Software.
    return std::any_of(sections_.begin(), sections_.end(), [&](const Section& section) {
        return section.understood && FoldedStartsWith(SectionPath(section), below);
    });
}

std::optional<RegistryValue> RegistryFile::FindValue(std::string_view keyPath, std::string_view name) const {
    const ValueLine* line = FindValueLine(keyPath, name);
    if (!line) return std::nullopt;
    ValueLines lines;
    ReadValueLines(text_, LineAt(text_, line->begin), lines);
    auto parsed = syntax::ParseValueData(lines.data, format_ == Format::Version5);
    if (!parsed.value) return std::nullopt;
    // The name is present, as FindValueLine returns only lines whose name parsed. The result
    // carries the file's spelling, not the caller's.
    parsed.value->name = std::move(lines.name->name);
    return std::move(parsed.value);
}

std::vector<std::string> RegistryFile::SubKeyNames(std::string_view keyPath) const {
    const std::string prefix = std::string(keyPath) + '\\';
    std::vector<std::string> names;
    std::vector<std::string> seen;
    // A deeper key also yields its ancestor: for HKEY_CURRENT_USER\A, the lines
    // [HKEY_CURRENT_USER\A\B\C] and [HKEY_CURRENT_USER\a\b] give "B" once.
    for (const auto& section : sections_) {
        if (!section.understood || !FoldedStartsWith(SectionPath(section), prefix)) continue;
        auto rest = SectionPath(section).substr(prefix.size());
        auto child = rest.substr(0, rest.find('\\'));
        // Two backslashes in a row leave an empty name, which is no key.
        if (child.empty()) continue;
        auto folded = FoldRegistryName(child);
        if (std::find(seen.begin(), seen.end(), folded) != seen.end()) continue;
        seen.push_back(std::move(folded));
        names.emplace_back(child);
    }
    return names;
}

void RegistryFile::StartIfEmpty() {
    if (format_ != Format::Empty) return;
    // The encoding picks the header: version 5 for UTF-16, REGEDIT4 otherwise.
    const bool utf16 = encoding_ == Encoding::Utf16LeWithBom;
    eol_ = utf16 || text_.find('\r') != std::string::npos ? "\r\n" : "\n";
    // Blank lines already there stay, after the header.
    text_ =
        std::string(utf16 ? syntax::kVersion5 : syntax::kRegedit4) + eol_ + (text_.empty() ? eol_ : text_);
    // Sets format_ to that of the new header, so callers must format lines after this call, not
    // before.
    Index();
}

// Writes the key at the end of the text and adds its index entry by hand, which must match what
// Index would make of the same line.
void RegistryFile::AppendSection(std::string_view keyPath) {
    StartIfEmpty();
    // Closes an unfinished last line, or the key would be joined to it.
    if (!text_.empty() && text_.back() != '\n' && text_.back() != '\r') text_ += eol_;
    // Keys are separated by a blank line, as in an export.
    std::size_t lastLine = text_.size();
    // Finds where the last line starts: back over its line end, with CR LF as one, then to the
    // line end before it. "REGEDIT4\n" gives 0, a filled line, so a blank one is added;
    // "REGEDIT4\n\n" gives 9, already blank.
    if (lastLine > 0) --lastLine;
    if (lastLine > 0 && text_[lastLine] == '\n' && text_[lastLine - 1] == '\r') --lastLine;
    while (lastLine > 0 && text_[lastLine - 1] != '\n' && text_[lastLine - 1] != '\r') --lastLine;
    if (!IsBlankLine(LineText(text_, LineAt(text_, lastLine)))) text_ += eol_;
    Section section;
    // Taken after the line ends above were added, so it is the offset of the "[".
    section.begin = text_.size();
    text_ += '[';
    text_ += keyPath;
    text_ += ']';
    text_ += eol_;
    // Leaves a blank line after the key; SetValue puts values before it.
    text_ += eol_;
    if (keyPath.find_first_of("\r\n") != std::string_view::npos || keyPath.ends_with('\\')) {
        Index();  // not a key line of its own: read as what it is
        return;
    }
    // At the end of the file, so nothing else moves.
    section.pathBegin = section.begin + 1;
    section.pathLength = static_cast<std::uint32_t>(keyPath.size());
    section.understood = IsKnown(keyPath.substr(0, keyPath.find('\\')), kRootsHeld);
    section.pathHash = syntax::PathHash(keyPath);
    // An empty range at the end of values_, which SetValue can extend without moving other
    // entries.
    section.firstValue = static_cast<std::uint32_t>(values_.size());
    const auto index = static_cast<std::uint32_t>(sections_.size());
    sections_.push_back(section);
    if (section.understood) {
        auto at =
            std::upper_bound(sectionsByHash_.begin(), sectionsByHash_.end(), section.pathHash,
                             [&](std::uint64_t h, std::uint32_t s) { return h < sections_[s].pathHash; });
        // Placed after all entries of the same hash. The new index is the highest, so the order by
        // (hash, index) holds.
        sectionsByHash_.insert(at, index);
    }
}

bool RegistryFile::CanHold(std::string_view text, bool textData) const {
    // Version 5 writes text data in hex form as UTF-16LE.
    const bool utf16 = encoding_ == Encoding::Utf16LeWithBom || (textData && format_ == Format::Version5);
    // A file kept as plain bytes takes any text; only text bound for UTF-16 has to be valid UTF-8.
    return IsRegistryFile() && (!utf16 || IsValidUtf8(text));
}

bool RegistryFile::CreateKey(std::string_view keyPath) {
    if (!CanHold(keyPath, false)) return false;
    // A key known only through a key below it already exists, so no line is written for it.
    if (!HasKey(keyPath)) AppendSection(keyPath);
    return true;
}

bool RegistryFile::SetValue(std::string_view keyPath, RegistryValue value) {
    const bool text = value.type == RegistryType::String || value.type == RegistryType::ExpandString ||
                      value.type == RegistryType::MultiString;
    const std::string_view data(reinterpret_cast<const char*>(value.data.data()), value.data.size());
    // Tested before StartIfEmpty, so a refused value leaves an empty file empty. The answer is the
    // same before and after, because the header an empty file gets depends on its encoding.
    if (!CanHold(keyPath, false) || !CanHold(value.name, false) || (text && !CanHold(data, true)))
        return false;
    StartIfEmpty();
    const std::string line = syntax::FormatValueLine(value, format_ == Format::Version5, eol_);
    if (const ValueLine* existing = FindValueLine(keyPath, value.name)) {
        // Replaced in place: only the offsets after it move.
        const std::size_t replaced = static_cast<std::size_t>(existing - values_.data());
        const std::size_t at = existing->begin;
        // Signed, since the new line may be shorter: 14 bytes replaced by 10 gives -4, and a later
        // line at 50 moves to 46.
        const auto delta =
            static_cast<std::ptrdiff_t>(line.size()) - static_cast<std::ptrdiff_t>(existing->length);
        text_.replace(at, existing->length, line);
        for (auto& v : values_) {
            if (v.begin > at) v.begin += delta;
        }
        for (auto& s : sections_) {
            if (s.begin > at) {
                s.begin += delta;
                // Sections that are not understood get this shift too, but their pathBegin is not
                // read.
                s.pathBegin += delta;
            }
        }
        // nameHash can stay: the line was found by the hash of the new name, so the sorted order
        // still holds.
        values_[replaced].length = static_cast<std::uint32_t>(line.size());
        return true;
    }
    auto findSection = [&]() -> std::optional<std::size_t> {
        // Searches from the end, so a key written twice gets the value in its last section, the
        // one lookups try first.
        for (std::size_t i = sections_.size(); i-- > 0;)
            if (sections_[i].understood && FoldedEqual(SectionPath(sections_[i]), keyPath)) return i;
        return std::nullopt;
    };
    auto index = findSection();
    if (!index) {
        AppendSection(keyPath);
        index = findSection();
        if (!index) return false;
    }
    // After the section's last line that is not blank, before the blank that ends it.
    const std::size_t end = SectionEnd(*index);
    // The key line itself is the starting point, so a key without values gets its first one
    // directly below.
    Line lastFilled = LineAt(text_, sections_[*index].begin);
    for (Line l = LineAt(text_, lastFilled.next); l.begin < end; l = LineAt(text_, l.next)) {
        // Comments count as filled lines, so a new value goes below a comment that ends the
        // section.
        if (!IsBlankLine(LineText(text_, l))) lastFilled = l;
        if (l.next == l.begin) break;
    }
    std::size_t begin = 0;
    // Only a last line without a line end has `next` equal to `end`. The line end then goes before
    // the value, and the value starts after it.
    if (lastFilled.next == lastFilled.end) {
        begin = lastFilled.end + eol_.size();
        text_.insert(lastFilled.end, eol_ + line);  // the file's last line had no line end
    } else {
        begin = lastFilled.next;
        std::string inserted = line + eol_;
        // A CR before an LF would join the next line's end to this one.
        if (inserted.back() == '\r' && lastFilled.next < text_.size() && text_[lastFilled.next] == '\n')
            inserted += '\n';
        text_.insert(lastFilled.next, inserted);
    }
    // Only an insertion into the last section leaves every other offset unchanged.
    if (*index + 1 != sections_.size()) {
        Index();  // offsets after it moved
        return true;
    }
    // In the last key, after its values: the index only grows.
    Section& last = sections_.back();
    // Read before push_back, so it is the index of the new entry.
    const auto added = static_cast<std::uint32_t>(values_.size());
    const std::uint32_t nameHash = syntax::NameHash(value.name);
    values_.push_back({begin, static_cast<std::uint32_t>(line.size()), nameHash});
    // The newest of its hash: after every value of the same hash.
    auto at = std::upper_bound(valuesByHash_.begin() + last.firstValue, valuesByHash_.end(), nameHash,
                               [&](std::uint32_t h, std::uint32_t v) { return h < values_[v].nameHash; });
    // The last section's slice runs to the end of valuesByHash_, so inserting here moves no other
    // section's slice.
    valuesByHash_.insert(at, added);
    ++last.valueCount;
    return true;
}

bool RegistryFile::DeleteValue(std::string_view keyPath, std::string_view name) {
    if (!IsRegistryFile()) return false;
    // Collects every line that gives the name, in all sections of the key. Removing only the last
    // would let an earlier one show through.
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // [begin, next)
    for (const auto& section : sections_) {
        if (!section.understood || !FoldedEqual(SectionPath(section), keyPath)) continue;
        for (std::uint32_t v = section.firstValue; v < section.firstValue + section.valueCount; ++v) {
            const ValueLine& line = values_[v];
            auto found = syntax::ParseValueName(syntax::TrimLeft(std::string_view(text_).substr(line.begin)));
            if (!found || !FoldedEqual(found->name, name)) continue;
            // begin + length is the end of the value's last line, so LineAt there finds just the
            // line end. With begin 30, length 12 and CR LF, the span is [30, 44).
            spans.emplace_back(line.begin, LineAt(text_, line.begin + line.length).next);
        }
    }
    // Erased from the last to the first, so the offsets of the spans still to come stay right.
    for (auto span = spans.rbegin(); span != spans.rend(); ++span)
        text_.erase(span->first, span->second - span->first);
    if (spans.empty()) return false;
    Index();
    return true;
}

bool RegistryFile::DeleteKeyTree(std::string_view keyPath) {
    if (!HasKey(keyPath)) return false;
    const std::string below = std::string(keyPath) + '\\';
    // Goes backwards because the index is not updated in between: an erasure moves only text after
    // this section, so its own offsets and the start of the next section are still good.
    for (std::size_t i = sections_.size(); i-- > 0;) {
        const Section& section = sections_[i];
        if (!section.understood) continue;
        auto path = SectionPath(section);
        if (FoldedEqual(path, keyPath) || FoldedStartsWith(path, below))
            text_.erase(section.begin, SectionEnd(i) - section.begin);
    }
    Index();
    return true;
}

// Pieces must be written in the order given. After the sink answers false it is not called again.
bool RegistryFile::Write(const std::function<bool(std::string_view)>& sink) const {
    switch (encoding_) {
        case Encoding::Utf8:
            return sink(text_);
        case Encoding::Utf8WithBom:
            return sink(kUtf8Bom) && sink(text_);
        case Encoding::Utf16LeWithBom:
            break;
    }
    if (!sink(kUtf16LeBom)) return false;
    std::string units;
    const std::string_view text = text_;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = Wtf8PrefixLength(text.substr(pos), kUtf16Chunk);
        // A prefix of 0 would leave `pos` where it is and loop for ever, so at least one byte, and
        // at most the four of the longest UTF-8 character, is passed on.
        if (length == 0) length = std::min<std::size_t>(4, text.size() - pos);
        // Emptied but not freed, so later pieces reuse its memory.
        units.clear();
        AppendWtf8AsUtf16Le(text.substr(pos, length), units);
        if (!sink(units)) return false;
        pos += length;
    }
    return !oddTrailingByte_ || sink(std::string_view(&*oddTrailingByte_, 1));
}

std::string RegistryFile::Serialize() const {
    std::string out;
    // ASCII doubles in UTF-16 and longer UTF-8 characters grow less or shrink. The 3 covers the
    // UTF-8 mark, or the two-byte UTF-16 mark and an odd last byte.
    out.reserve(encoding_ == Encoding::Utf16LeWithBom ? text_.size() * 2 + 3 : text_.size() + 3);
    Write([&](std::string_view piece) {
        out += piece;
        return true;
    });
    return out;
}

}  // namespace tallyleaf::platform
