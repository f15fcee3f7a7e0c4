// The fonts the engine draws with: a fontconfig configuration of its own
// that holds just the fonts the loaded definitions use, as unhinted copies
// (unhinted_font.h) kept in the engine's cache folder (engine_cache.h).
//
// Why: loading the user's fontconfig configuration (some seventy XML files)
// and sorting every installed font for each font of a definition is most of
// what a one-report process spends before its first page, and the hinting
// of fonts such as DejaVu is more than half of every font cairo embeds in a
// PDF. The user's configuration still decides which fonts those are: it is
// read once, when the definitions ask for fonts not resolved before or
// anything it depends on has changed (its files and folders, the font
// folders, the fonts chosen, the environment that names them), and the
// answer is kept in an index file in the cache folder.
//
// The answer is exact or not used: each font a definition names must be
// the one pango finds through the user's configuration, and a text holding
// a character that font lacks (which pango would take from another of the
// user's fonts) is laid out with the user's configuration instead
// (TextContext::For). Nothing of the user's own settings changes: the files
// are the engine's, and the process's default configuration is replaced
// only in a process without a display, where no window or dialog of the
// desktop can show the user's fonts.
#pragma once

#include <fontconfig/fontconfig.h>

#include <compare>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "printwell/definition.h"

namespace printwell {

// A font as a definition names it; the size plays no part in which file it is.
struct FontRequest {
    std::string family;
    int weight = 400;
    bool italic = false;
    friend auto operator<=>(const FontRequest&, const FontRequest&) = default;
};

// Every font the definition's texts use.
std::vector<FontRequest> FontRequestsOf(const Definition& definition);

struct FcConfigRelease {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
using FcConfigPtr = std::unique_ptr<FcConfig, FcConfigRelease>;
struct FcCharSetRelease {
    void operator()(FcCharSet* set) const { FcCharSetDestroy(set); }
};
using FcCharSetPtr = std::unique_ptr<FcCharSet, FcCharSetRelease>;

// The engine's fonts for a set of requests: the configuration, and for each
// request the characters of the font it finds. Immutable once made, so
// threads share it.
struct EngineFontSet {
    FcConfigPtr config;
    std::map<FontRequest, FcCharSetPtr> coverage;
    // Made from the index file, without reading the user's configuration.
    bool fromIndex = false;
    // Which set this is; a later set for more requests has a higher number.
    std::size_t generation = 0;

    // Whether `request`'s font has every character of `text` (valid UTF-8),
    // line ends aside, so pango lays it out with that font alone.
    bool Covers(const FontRequest& request, std::string_view text) const;
};

// The engine's fonts for `requests` made in (or read from) `folder`; null
// when they cannot be had exactly (a font pango would not find the same
// way, a font that is not scalable) and the user's configuration is to be
// used. Asks `userConfig` for the user's configuration only when the index
// file for these requests is missing or out of date.
std::shared_ptr<EngineFontSet> MakeEngineFontSet(const std::vector<FontRequest>& requests,
                                                 const std::string& folder,
                                                 const std::function<FcConfig*()>& userConfig);

// The process's engine fonts once `requests` are among them: every request
// seen so far in the process, in one set (null as above, or when there is
// no cache folder).
std::shared_ptr<const EngineFontSet> EngineFontsFor(const std::vector<FontRequest>& requests);

// The set EngineFontsFor made last (null before and when it could not).
std::shared_ptr<const EngineFontSet> CurrentEngineFonts();

// The user's own configuration, loaded once per process when first asked
// for; the process keeps it.
FcConfig* UserFontConfig();

// Makes `fonts` the process's default configuration when the process has no
// display (see above); to be called before the engine makes its first font
// map, so pango's start-up does not read the user's configuration again.
// Answers whether the engine's fonts are the default now. The engine's font
// maps are always given their configuration explicitly (the engine's, or
// UserFontConfig), so what the default is changes none of them.
bool MakeEngineFontsTheDefault(const EngineFontSet& fonts);
bool EngineFontsAreTheDefault();

}  // namespace printwell
