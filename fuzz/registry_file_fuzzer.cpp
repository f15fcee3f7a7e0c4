// Fuzzes the registry file reader and writer (RegistryFile). Besides
// "no crash", it checks:
//  - writing what was read gives the same bytes, and reading them again
//    gives the same file;
//  - a file that is not a registry file is never changed;
//  - setting one value rewrites only that value's line(s): every other line
//    of the file is kept as it was, in its place, and nothing else is lost;
//  - the value set reads back as written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_file.h"
#include "platform/unicode_text.h"

namespace {

using tallyleaf::platform::RegistryFile;
using tallyleaf::platform::RegistryValue;

[[noreturn]] void Fail(const char* what, const std::string& before, const std::string& after) {
    std::fprintf(stderr, "%s\n--- before ---\n%s\n--- after ---\n%s\n", what, before.c_str(), after.c_str());
    std::abort();
}

// Lines end in CR LF, LF or CR.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
        if (end < text.size() && text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// before = P + X + Q and after = P + Y + Q: only X may differ, and X is
// the old value's line with its continuation lines, or nothing.
void CheckOnlyTheValueChanged(const std::string& before, const std::string& after, bool existed) {
    auto old = Lines(before), now = Lines(after);
    std::size_t prefix = 0;
    while (prefix < old.size() && prefix < now.size() && old[prefix] == now[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < old.size() - prefix && suffix < now.size() - prefix &&
           old[old.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    std::size_t removed = old.size() - prefix - suffix;
    if (!existed && removed != 0) Fail("adding a value changed other lines", before, after);
    if (!existed) return;
    if (removed == 0) {
        if (now.size() != old.size()) Fail("the changed value's old line is still there", before, after);
        return;  // the same value, written the same way
    }
    auto first = Trim(old[prefix]);
    if (!(first.starts_with('"') || first.starts_with('@')))
        Fail("a line that is not the value's was rewritten", before, after);
    for (std::size_t k = prefix; k + 1 < prefix + removed; ++k)
        if (!Trim(old[k]).ends_with('\\'))
            Fail("lines after the changed value were rewritten", before, after);
}

void CheckSetValue(const std::string& before, const std::string& key, const std::string& name,
                   const std::string& text) {
    RegistryFile file = RegistryFile::Parse(before);
    const bool existed = file.FindValue(key, name).has_value();
    RegistryValue value = RegistryValue::Text(name, text);
    // UTF-16 cannot hold a text that is not UTF-8: such a value is refused.
    const bool utf16 = file.encoding() == RegistryFile::Encoding::Utf16LeWithBom;
    const bool version5 = file.format() == RegistryFile::Format::Version5;
    if (!file.SetValue(key, value)) {
        if (!(utf16 || version5) || tallyleaf::platform::IsValidUtf8(text))
            Fail("a value was refused", before, text);
        if (file.Serialize() != before) Fail("a refused value changed the file", before, file.Serialize());
        return;
    }
    std::string after = file.Serialize();
    // The changed file's own index, without reading it again.
    auto kept = file.FindValue(key, name);
    if (!kept || kept->data != value.data)
        Fail("the value set is not found in the changed file", before, after);
    // Lines compare as text, which a UTF-16 file's bytes are not; a new
    // file gains its header.
    if (!utf16 && RegistryFile::Parse(before).format() != RegistryFile::Format::Empty)
        CheckOnlyTheValueChanged(before, after, existed);

    RegistryFile reread = RegistryFile::Parse(after);
    auto found = reread.FindValue(key, name);
    if (!found || found->type != value.type || found->data != value.data)
        Fail("the value set does not read back", before, after);
    if (reread.Serialize() != after) Fail("a rewritten file does not read back the same", before, after);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    RegistryFile parsed = RegistryFile::Parse(bytes);
    std::string written = parsed.Serialize();
    if (written != bytes) Fail("a file read and written unchanged is not the same bytes", bytes, written);
    if (!parsed.IsRegistryFile()) {
        parsed.SetValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Test", RegistryValue::Text("Test", "x"));
        parsed.CreateKey("HKEY_CURRENT_USER\\Software");
        if (parsed.Serialize() != bytes)
            Fail("a file that is not a registry file was changed", bytes, written);
        return 0;
    }

    // The store's write test, and a setting in the per-user store; the value
    // text comes from the input's last bytes.
    std::string text = bytes.substr(size > 12 ? size - 12 : 0);
    CheckSetValue(written, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Test", "Test", text);
    CheckSetValue(written, "HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Quillbrook\\Settings",
                  size % 2 ? "apppath" : "", text);
    return 0;
}
