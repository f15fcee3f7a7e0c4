// SafeFileName: a character rule, the ends of the name, the device names.
#include "platform/safe_file_name.h"

#include <array>

#include "platform/ascii_case.h"

namespace tallyleaf::platform {
namespace {

bool Unsafe(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return true;
    switch (c) {
        case '/':
        case '\\':
        case '<':
        case '>':
        case ':':
        case '"':
        case '|':
        case '?':
        case '*':
            return true;
        default:
            return false;
    }
}

// The length of the part of `name` before its first dot when that part is
// a name Windows keeps for a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9,
// blanks after it ignored): Windows opens the device for such a name
// whatever extension follows. 0 for other names.
std::size_t WindowsDeviceNameLength(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    const std::size_t length = base.size();
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
    for (std::string_view device : kPlain)
        if (EqualsIgnoringAsciiCase(base, device)) return length;
    if (base.size() == 4 && base[3] >= '1' && base[3] <= '9' &&
        (StartsWithIgnoringAsciiCase(base, "COM") || StartsWithIgnoringAsciiCase(base, "LPT")))
        return length;
    return 0;
}

}  // namespace

std::string SafeFileName(std::string_view text) {
    std::string name;
    name.reserve(text.size());
    for (char c : text) name += Unsafe(c) ? '_' : c;
    for (char& c : name) {
        if (c != '.') break;
        c = '_';
    }
    // "CON" becomes "CON_", "nul.pdf" "nul_.pdf".
    if (const std::size_t device = WindowsDeviceNameLength(name)) name.insert(device, 1, '_');
    if (name.size() > kMaxSafeFileNameBytes) {
        std::size_t cut = kMaxSafeFileNameBytes;
        // Never inside a UTF-8 sequence: back to the byte that starts one.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    for (auto it = name.rbegin(); it != name.rend() && (*it == '.' || *it == ' '); ++it) *it = '_';
    return name.empty() ? std::string("_") : name;
}

}  // namespace tallyleaf::platform
