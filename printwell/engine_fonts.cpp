// The engine's fonts: requests resolved through pango over the user's
// fontconfig configuration, unhinted copies in the cache folder, the index
// file that lets a later process skip the user's configuration, and the
// process-wide set every thread's text context draws with.
#include "printwell/engine_fonts.h"

#include <fmt/format.h>
#include <glib.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>
#include <pango/pangofc-fontmap.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string_view>

#include "platform/desktop.h"
#include "printwell/engine_cache.h"
#include "printwell/gobject_ptr.h"
#include "printwell/output_settings.h"
#include "printwell/text_layout.h"
#include "printwell/unhinted_font.h"

namespace printwell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A change of how copies or indexes are made must change these, so what an
// earlier version made is never taken.
constexpr std::string_view kCopyPurpose = "unhinted TrueType font 1";
constexpr std::string_view kIndexPurpose = "engine font index 2";
// Copies and indexes of the fonts of a few dozen definitions.
constexpr std::size_t kMostCacheFiles = 64;

// Where fontconfig keeps what it read of the engine's font folders.
std::string FontconfigCache(const std::string& folder) { return (fs::path(folder) / "fontconfig").string(); }

// What a path is now, file or folder, as far as a change could show.
struct PathStamp {
    bool exists = false;
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, modifiedNs = 0;
    friend bool operator==(const PathStamp&, const PathStamp&) = default;
};

PathStamp StampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// Everything besides the files that decides what fontconfig and pango
// answer: the variables that name the configuration, the language texts
// are laid out in, the versions of both libraries.
std::string Environment(const std::map<std::string, std::string>& variables) {
    std::string key;
    for (const auto& [name, value] : variables) key += name + "=" + value + "\n";
    key += std::string("language=") + pango_language_to_string(pango_language_get_default()) + "\n";
    key += "fontconfig=" + std::to_string(FcGetVersion()) + " pango=" + pango_version_string() + "\n";
    return key;
}

std::string RequestsText(const std::vector<FontRequest>& requests) {
    std::string text;
    for (const FontRequest& request : requests)
        text +=
            request.family + "\t" + std::to_string(request.weight) + (request.italic ? "\titalic\n" : "\n");
    return text;
}

void AddStrings(FcStrList* list, std::set<std::string>& paths) {
    if (!list) return;
    while (const FcChar8* item = FcStrListNext(list)) paths.insert(reinterpret_cast<const char*>(item));
    FcStrListDone(list);
}

// The files and folders the user's configuration was made from, and the
// places a user adds to it, read before anything else: a new, changed or
// removed one may change which fonts the definitions get.
std::set<std::string> WatchedPaths(FcConfig* user, const std::map<std::string, std::string>& variables) {
    std::set<std::string> paths;
    AddStrings(FcConfigGetConfigFiles(user), paths);
    std::set<std::string> folders;
    for (const std::string& file : paths) folders.insert(fs::path(file).parent_path().string());
    paths.insert(folders.begin(), folders.end());
    AddStrings(FcConfigGetConfigDirs(user), paths);
    AddStrings(FcConfigGetFontDirs(user), paths);
    auto variable = [&](const char* name) {
        const auto found = variables.find(name);
        return found == variables.end() ? std::string() : found->second;
    };
    const std::string home = variable("HOME"), xdg = variable("XDG_CONFIG_HOME");
    const fs::path config = !xdg.empty()    ? fs::path(xdg)
                            : !home.empty() ? fs::path(home) / ".config"
                                            : fs::path();
    if (!config.empty())
        for (const char* place : {"fontconfig", "fontconfig/fonts.conf", "fontconfig/conf.d"})
            paths.insert((config / place).string());
    if (!home.empty())
        for (const char* place : {".fonts.conf", ".fonts.conf.d", ".fonts", ".local/share/fonts"})
            paths.insert((fs::path(home) / place).string());
    for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH"})
        if (const std::string value = variable(name); !value.empty()) paths.insert(value);
    return paths;
}

json StampJson(const std::string& path) {
    const PathStamp stamp = StampOf(path);
    return json::array({path, stamp.exists, stamp.device, stamp.inode, stamp.size, stamp.modifiedNs});
}

bool StampStillHolds(const json& entry) {
    if (!entry.is_array() || entry.size() != 6) return false;
    const PathStamp now = StampOf(entry[0].get<std::string>());
    return now == PathStamp{entry[1].get<bool>(), entry[2].get<std::uint64_t>(),
                            entry[3].get<std::uint64_t>(), entry[4].get<std::int64_t>(),
                            entry[5].get<std::int64_t>()};
}

// Where pango finds a request's font: the file and face, and that font's
// characters.
struct FoundFont {
    std::string file;
    int index = 0;
    bool scalable = false;
    FcCharSetPtr characters;
};

PangoFontDescription* DescriptionOf(const FontRequest& request) {
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, request.family.c_str());
    pango_font_description_set_absolute_size(description, 10 * PANGO_SCALE);
    pango_font_description_set_weight(description, static_cast<PangoWeight>(request.weight));
    pango_font_description_set_style(description, request.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return description;
}

// What pango, drawing as the engine does, finds for each request through
// `config`; nullopt when it finds nothing it can say.
std::optional<std::vector<FoundFont>> FindFonts(FcConfig* config, const std::vector<FontRequest>& requests) {
    GObjectPtr<PangoFontMap> map(pango_cairo_font_map_new());
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map.get()), config);
    GObjectPtr<PangoContext> context(pango_font_map_create_context(map.get()));
    SetUpEngineContext(context.get());
    std::vector<FoundFont> found;
    for (const FontRequest& request : requests) {
        FontDescriptionPtr description(DescriptionOf(request));
        GObjectPtr<PangoFont> font(pango_font_map_load_font(map.get(), context.get(), description.get()));
        if (!font || !PANGO_IS_FC_FONT(font.get())) return std::nullopt;
        FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(font.get()));
        FcChar8* file = nullptr;
        FcCharSet* characters = nullptr;
        FoundFont one;
        FcBool scalable = FcFalse;
        if (!pattern || FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetCharSet(pattern, FC_CHARSET, 0, &characters) != FcResultMatch)
            return std::nullopt;
        FcPatternGetInteger(pattern, FC_INDEX, 0, &one.index);
        FcPatternGetBool(pattern, FC_SCALABLE, 0, &scalable);
        one.file = reinterpret_cast<const char*>(file);
        one.scalable = scalable == FcTrue;
        one.characters.reset(FcCharSetCopy(characters));
        found.push_back(std::move(one));
    }
    return found;
}

std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// A configuration of the fonts in `fonts` alone, with none of the user's
// rules. Fontconfig keeps what it reads of the folder in a cache file in
// `cache` (as it does for the user's font folders), so a later process
// reads that instead of every font's character map.
FcConfigPtr ConfigOfFolder(const std::string& fonts, const std::string& cache) {
    // Made here, not by fontconfig: two processes making their first record
    // at once would both try to create it, and the one that lost the race
    // would say "Fontconfig error: No writable cache directories".
    std::error_code exists;
    fs::create_directories(cache, exists);
    FcConfigPtr config(FcConfigCreate());
    if (!config) return nullptr;
    const std::string rules = "<fontconfig><cachedir>" + XmlEscaped(cache) + "</cachedir></fontconfig>";
    if (!FcConfigParseAndLoadFromMemory(config.get(), reinterpret_cast<const FcChar8*>(rules.c_str()),
                                        FcFalse) ||
        !FcConfigAppFontAddDir(config.get(), reinterpret_cast<const FcChar8*>(fonts.c_str())))
        return nullptr;
    return config;
}

// A new folder in `folder` that holds `files` (by links) and nothing else,
// for the set of the index file `name`; each link by the file it names.
// Folders no index names any longer are removed, with what fontconfig kept
// of them.
std::optional<std::pair<std::string, std::map<std::string, std::string>>> SetFolder(
    const std::string& folder, const std::string& name, const std::set<std::string>& files) {
    std::error_code error;
    std::set<std::string> named;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() != ".json") continue;
        try {
            if (const auto text = ReadCacheFile(folder, it->path().filename().string()))
                named.insert(json::parse(*text).value("folder", std::string()));
        } catch (const json::exception&) {
        }
    }
    // A folder of another process that has not written its index yet is
    // young; only old ones that nothing names are left over.
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(10);
    bool removed = false;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().rfind("set-", 0) == 0 && !named.count(it->path().string()) &&
            it->last_write_time(error) < old)
            removed = fs::remove_all(it->path(), error) > 0 || removed;
    if (removed) FcDirCacheClean(reinterpret_cast<const FcChar8*>(FontconfigCache(folder).c_str()), FcFalse);
    // A name of its own: another process may be making the same set.
    const std::string stem = fs::path(name).stem().string();
    const fs::path made =
        fs::path(folder) / ("set-" + stem + "-" + fmt::format("{:08x}", std::random_device()()));
    if (!fs::create_directory(made, error)) return std::nullopt;
    std::map<std::string, std::string> links;
    std::size_t n = 0;
    for (const std::string& file : files) {
        const fs::path link = made / (std::to_string(n++) + "-" + fs::path(file).filename().string());
        fs::create_symlink(file, link, error);
        if (error) return std::nullopt;
        links[file] = link.string();
    }
    return std::make_pair(made.string(), std::move(links));
}

// The engine's copy of a font file: unhinted when it is a TrueType font
// that can be, written into `folder` once (named by the contents); the
// file itself otherwise.
std::string EngineCopyOf(const std::string& source, int index, const std::string& folder) {
    if (index != 0) return source;
    const std::optional<std::string> contents =
        ReadCacheFile(fs::path(source).parent_path().string(), fs::path(source).filename().string());
    if (!contents) return source;
    const std::string name = ContentKey(kCopyPurpose, *contents) + ".ttf";
    const std::string copy = (fs::path(folder) / name).string();
    if (fs::exists(copy)) return copy;
    const std::optional<std::string> unhinted = UnhintedTrueType(*contents);
    if (!unhinted) return source;
    WriteCacheFile(folder, name, *unhinted, kMostCacheFiles);
    return fs::exists(copy) ? copy : source;
}

std::shared_ptr<EngineFontSet> SetOf(FcConfigPtr config, const std::vector<FontRequest>& requests,
                                     std::vector<FcCharSetPtr> characters) {
    auto set = std::make_shared<EngineFontSet>();
    set->config = std::move(config);
    for (std::size_t i = 0; i < requests.size(); ++i) set->coverage[requests[i]] = std::move(characters[i]);
    return set;
}

// The set the index file describes, when everything it was made from is as
// it was; its own verdict that no set can be had is an empty set.
std::optional<std::shared_ptr<EngineFontSet>> FromIndex(const std::string& folder, const std::string& name,
                                                        const std::vector<FontRequest>& requests) {
    const std::optional<std::string> text = ReadCacheFile(folder, name);
    if (!text) return std::nullopt;
    try {
        const json index = json::parse(*text);
        for (const json& stamp : index.at("stamps"))
            if (!StampStillHolds(stamp)) return std::nullopt;
        if (index.at("usable") == false) return std::shared_ptr<EngineFontSet>();
        std::vector<std::pair<std::string, int>> chosen;
        for (const json& font : index.at("fonts"))
            chosen.emplace_back(font.at("file").get<std::string>(), font.at("index").get<int>());
        if (chosen.size() != requests.size()) return std::nullopt;
        FcConfigPtr config = ConfigOfFolder(index.at("folder").get<std::string>(), FontconfigCache(folder));
        if (!config) return std::nullopt;
        // Each request's characters, from the face it finds.
        std::vector<FcCharSetPtr> characters;
        FcFontSet* fonts = FcConfigGetFonts(config.get(), FcSetApplication);
        for (const auto& [file, face] : chosen) {
            FcCharSet* found = nullptr;
            for (int i = 0; fonts && i < fonts->nfont && !found; ++i) {
                FcChar8* path = nullptr;
                int index = 0;
                FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index);
                if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &path) == FcResultMatch &&
                    file == reinterpret_cast<const char*>(path) && index == face)
                    FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &found);
            }
            if (!found) return std::nullopt;
            characters.emplace_back(FcCharSetCopy(found));
        }
        // Marked as used: the folder keeps the indexes written or used last,
        // and a set folder no index names is removed once old, so an index
        // in use must never be the oldest (its fonts would go from under
        // the print that uses them).
        std::error_code error;
        fs::last_write_time(fs::path(folder) / name, fs::file_time_type::clock::now(), error);
        auto set = SetOf(std::move(config), requests, std::move(characters));
        set->fromIndex = true;
        return set;
    } catch (const json::exception&) {
        return std::nullopt;  // damaged: made again
    }
}

}  // namespace

std::vector<FontRequest> FontRequestsOf(const Definition& definition) {
    std::set<FontRequest> requests;
    auto add = [&](const TextStyle& style) {
        requests.insert({style.font.family, style.font.weight, style.font.italic});
    };
    for (const SectionDefinition& section : definition.sections) {
        for (const FieldDefinition& field : section.fields)
            if (field.kind == FieldKind::Text) add(field.style);
        for (const LabelDefinition& label : section.labels) add(label.style);
    }
    if (definition.footer) add(definition.footer->style);
    return {requests.begin(), requests.end()};
}

bool EngineFontSet::Covers(const FontRequest& request, std::string_view text) const {
    const auto found = coverage.find(request);
    if (found == coverage.end()) return false;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (at < end) {
        const gunichar c = g_utf8_get_char_validated(at, end - at);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
        // Line ends separate paragraphs; pango draws no glyph for them.
        if (c != '\n' && c != '\r' && !FcCharSetHasChar(found->second.get(), c)) return false;
        at = g_utf8_next_char(at);
    }
    return true;
}

std::shared_ptr<EngineFontSet> MakeEngineFontSet(const std::vector<FontRequest>& requests,
                                                 const std::string& folder,
                                                 const std::function<FcConfig*()>& userConfig) {
    if (requests.empty()) return nullptr;
    const std::map<std::string, std::string> variables = ReadFontEnvironment();
    const std::string name =
        ContentKey(kIndexPurpose, RequestsText(requests) + Environment(variables)) + ".json";
    if (std::optional<std::shared_ptr<EngineFontSet>> indexed = FromIndex(folder, name, requests))
        return *indexed;

    // Through the user's configuration, as pango finds the fonts.
    FcConfig* user = userConfig();
    if (!user) return nullptr;
    std::set<std::string> watched = WatchedPaths(user, variables);
    json index{{"usable", false}, {"fonts", json::array()}};
    auto finish = [&](bool usable) {
        index["usable"] = usable;
        json stamps = json::array();
        for (const std::string& path : watched) stamps.push_back(StampJson(path));
        index["stamps"] = std::move(stamps);
        WriteCacheFile(folder, name, index.dump(), kMostCacheFiles);
    };
    std::optional<std::vector<FoundFont>> found = FindFonts(user, requests);
    if (!found || std::any_of(found->begin(), found->end(), [](const FoundFont& f) { return !f.scalable; })) {
        finish(false);
        return nullptr;
    }
    std::map<std::pair<std::string, int>, std::string> copies;
    std::set<std::string> files;
    for (const FoundFont& font : *found) {
        auto [at, fresh] = copies.try_emplace({font.file, font.index});
        if (fresh) at->second = EngineCopyOf(font.file, font.index, folder);
        files.insert(at->second);
        watched.insert(font.file);
        watched.insert(at->second);
    }
    const auto set = SetFolder(folder, name, files);
    if (!set) return nullptr;  // the cache folder cannot take it; nothing is kept
    for (auto& [source, file] : copies) file = set->second.at(file);
    watched.insert(set->first);
    index["folder"] = set->first;
    FcConfigPtr config = ConfigOfFolder(set->first, FontconfigCache(folder));
    // The engine's configuration must give each request the same face.
    std::optional<std::vector<FoundFont>> again = config ? FindFonts(config.get(), requests) : std::nullopt;
    bool same = again.has_value();
    for (std::size_t i = 0; same && i < requests.size(); ++i)
        same = (*again)[i].file == copies.at({(*found)[i].file, (*found)[i].index}) &&
               (*again)[i].index == (*found)[i].index;
    if (!same) {
        finish(false);
        return nullptr;
    }
    std::vector<FcCharSetPtr> characters;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        index["fonts"].push_back(json{{"family", requests[i].family},
                                      {"weight", requests[i].weight},
                                      {"italic", requests[i].italic},
                                      {"source", (*found)[i].file},
                                      {"file", (*again)[i].file},
                                      {"index", (*again)[i].index}});
        characters.push_back(std::move((*found)[i].characters));
    }
    finish(true);
    return SetOf(std::move(config), requests, std::move(characters));
}

namespace {

std::mutex processMutex;
std::set<FontRequest> processRequests;
std::shared_ptr<const EngineFontSet> processFonts;
std::size_t processGeneration = 0;
std::atomic<bool> engineFontsDefault{false};

}  // namespace

std::shared_ptr<const EngineFontSet> EngineFontsFor(const std::vector<FontRequest>& requests) {
    std::lock_guard lock(processMutex);
    const std::size_t before = processRequests.size();
    processRequests.insert(requests.begin(), requests.end());
    if (processRequests.size() == before && processGeneration > 0) return processFonts;
    const std::optional<std::string> folder = EngineCacheFolder("fonts");
    std::shared_ptr<EngineFontSet> fonts;
    if (folder)
        fonts = MakeEngineFontSet({processRequests.begin(), processRequests.end()}, *folder, &UserFontConfig);
    if (fonts) fonts->generation = processGeneration + 1;
    ++processGeneration;
    processFonts = fonts;
    // A default configuration of the engine's must hold every font asked for.
    if (engineFontsDefault && fonts) FcConfigSetCurrent(fonts->config.get());
    return processFonts;
}

std::shared_ptr<const EngineFontSet> CurrentEngineFonts() {
    std::lock_guard lock(processMutex);
    return processFonts;
}

FcConfig* UserFontConfig() {
    static std::once_flag once;
    static FcConfig* user = nullptr;
    std::call_once(once, [] {
        // While the user's configuration is the default, it is that one.
        user = engineFontsDefault ? FcInitLoadConfigAndFonts() : FcConfigReference(nullptr);
    });
    return user;
}

bool MakeEngineFontsTheDefault(const EngineFontSet& fonts) {
    static std::once_flag once;
    std::call_once(once, [&] {
        if (tallyleaf::platform::DesktopDisplayReachable()) return;
        if (FcConfigSetCurrent(fonts.config.get())) engineFontsDefault = true;
    });
    return engineFontsDefault;
}

bool EngineFontsAreTheDefault() { return engineFontsDefault; }

}  // namespace printwell
