// The engine's fonts over a fontconfig configuration of the test's own (a
// folder of three DejaVu fonts and an alias): found through it once, then
// from the index while nothing it depends on changes; unhinted copies with
// the same faces; the characters each font has; a font pango would find
// otherwise is never taken, and that verdict is kept too.
#include "printwell/engine_fonts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "printwell/unhinted_font.h"
#include "support.h"
#include "support/scoped_environment.h"

namespace printwell {
namespace {

namespace fs = std::filesystem;

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";
const FontRequest kRegular{"DejaVu Sans", 400, false}, kBold{"DejaVu Sans", 700, false};

// The files of the configuration's application fonts.
std::set<std::string> FilesOf(FcConfig* config) {
    std::set<std::string> files;
    FcFontSet* fonts = FcConfigGetFonts(config, FcSetApplication);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
            files.insert(reinterpret_cast<const char*>(file));
    }
    return files;
}

// Makes `path` look changed a while later, whatever the file system's clock.
void MarkChanged(const std::string& path) {
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
}

// A file's inode and when it was written, or nullopt when it is missing.
std::optional<std::pair<ino_t, std::int64_t>> WrittenAs(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return std::pair<ino_t, std::int64_t>(
        info.st_ino, std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec);
}

class EngineFontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(fonts_);
        for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"})
            fs::copy_file(kDejaVu + name, fonts_ + "/" + name);
        testing::WriteFile(
            conf_, "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" + fonts_ + "</dir>\n  <cachedir>" +
                       folder_.file("fontconfig-cache") +
                       "</cachedir>\n  <alias><family>Report Sans</family><prefer><family>DejaVu Sans "
                       "Mono</family></prefer></alias>\n</fontconfig>\n");
    }
    void TearDown() override {
        for (FcConfig* config : users_) FcConfigDestroy(config);
    }

    // The user's configuration, read afresh each time it is asked for.
    FcConfig* User() {
        FcConfig* config = FcConfigCreate();
        EXPECT_TRUE(FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(conf_.c_str()), FcTrue));
        EXPECT_TRUE(FcConfigBuildFonts(config));
        users_.push_back(config);
        return config;
    }

    std::shared_ptr<EngineFontSet> Make(const std::vector<FontRequest>& requests) {
        return MakeEngineFontSet(requests, cache_, [this] { return User(); });
    }

    testing::TempFolder folder_;
    const std::string fonts_ = folder_.file("fonts"), cache_ = folder_.file("cache"),
                      conf_ = folder_.file("fonts.conf");
    std::vector<FcConfig*> users_;
};

TEST_F(EngineFontsTest, FoundThroughTheUserConfigurationOnceThenFromTheIndex) {
    fs::create_directories(cache_);
    const auto first = Make({kRegular, kBold});
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->fromIndex);
    EXPECT_EQ(users_.size(), 1u);

    // Two unhinted copies in the cache folder, in a folder of their own
    // that holds nothing else.
    const std::set<std::string> copies = FilesOf(first->config.get());
    ASSERT_EQ(copies.size(), 2u);
    std::set<std::string> unhinted{*UnhintedTrueType(testing::ReadFile(kDejaVu + "DejaVuSans.ttf")),
                                   *UnhintedTrueType(testing::ReadFile(kDejaVu + "DejaVuSans-Bold.ttf"))};
    for (const std::string& copy : copies) {
        EXPECT_EQ(fs::path(copy).parent_path().parent_path(), fs::path(cache_));
        EXPECT_EQ(fs::canonical(copy).parent_path(), fs::canonical(cache_));
        EXPECT_TRUE(unhinted.count(testing::ReadFile(copy))) << copy;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(*copies.begin()).parent_path()),
                            fs::directory_iterator()),
              2);

    const auto second = Make({kRegular, kBold});
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->fromIndex);
    EXPECT_EQ(users_.size(), 1u) << "the user's configuration was read again";
    EXPECT_EQ(FilesOf(second->config.get()), copies);

    // What each font has: a character DejaVu Sans lacks is left to the
    // user's configuration.
    for (const auto& set : {first, second}) {
        EXPECT_TRUE(set->Covers(kRegular, "Ann O'Brien, 1,215.00 \xE2\x82\xAC\nFlat 7"));
        EXPECT_TRUE(set->Covers(kBold, ""));
        EXPECT_FALSE(set->Covers(kRegular, "Arc \xE2\x8C\x92"));  // U+2312, only in DejaVu Sans Mono
        EXPECT_FALSE(set->Covers(kRegular, "bad \xFF byte"));
        EXPECT_FALSE(set->Covers({"DejaVu Sans", 400, true}, "not asked for"));
    }
}

// The cache folder keeps a bounded number of indexes, one for each set of
// requests and environment. Writing more of them must never remove the
// font copies, which are its oldest files and which every set made so far
// (perhaps in use by a print of another process) draws with, nor the index
// of a set that is in use, whose folder would then be removed as unnamed.
TEST_F(EngineFontsTest, IndexesOfManyEnvironmentsNeverPushOutTheFontsInUse) {
    fs::create_directories(cache_);
    const auto first = Make({kRegular, kBold});
    ASSERT_TRUE(first);
    // Each copy and when it was written (a copy removed and made again
    // may well get the same inode).
    std::map<std::string, std::pair<ino_t, std::int64_t>> written;
    for (const std::string& link : FilesOf(first->config.get())) {
        const std::string copy = fs::canonical(link).string();
        ASSERT_TRUE(WrittenAs(copy)) << copy;
        written[copy] = *WrittenAs(copy);
    }
    ASSERT_EQ(written.size(), 2u);
    // More environments than the folder keeps indexes for.
    // The first environment's set is used again meanwhile, as a print in
    // another process would.
    for (int i = 0; i < 70; ++i) {
        {
            tallyleaf::testing::ScopedEnvironment home({{"HOME", folder_.file("home-" + std::to_string(i))}});
            ASSERT_TRUE(Make({kRegular, kBold})) << i;
        }
        if (i % 10 == 9) {
            const auto again = Make({kRegular, kBold});
            ASSERT_TRUE(again);
            EXPECT_TRUE(again->fromIndex) << "the index in use was removed after " << i + 1 << " others";
        }
    }
    std::size_t indexes = 0;
    for (const auto& entry : fs::directory_iterator(cache_)) indexes += entry.path().extension() == ".json";
    EXPECT_LE(indexes, 64u);
    EXPECT_GE(indexes, 60u);
    for (const auto& [copy, when] : written) EXPECT_EQ(WrittenAs(copy), when) << copy << " was removed";
    // The first set still draws with its files, and is still the one its
    // index gives.
    for (const std::string& link : FilesOf(first->config.get())) EXPECT_TRUE(fs::exists(link)) << link;
    const auto last = Make({kRegular, kBold});
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->fromIndex);
    EXPECT_EQ(FilesOf(last->config.get()), FilesOf(first->config.get()));
}

TEST_F(EngineFontsTest, ALaterSetReadsFontconfigsRecordOfTheFolderInsteadOfTheFonts) {
    // Fontconfig dates the records it writes by SOURCE_DATE_EPOCH when that
    // is set, and then never takes them again.
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    const std::optional<std::string> saved = epoch ? std::optional<std::string>(epoch) : std::nullopt;
    ::unsetenv("SOURCE_DATE_EPOCH");
    fs::create_directories(cache_);
    ASSERT_TRUE(Make({kRegular, kBold}));
    std::vector<fs::path> records;
    for (const auto& entry : fs::directory_iterator(cache_ + "/fontconfig"))
        if (entry.path().string().find(".cache-") != std::string::npos) records.push_back(entry.path());
    ASSERT_EQ(records.size(), 1u);
    const auto written = fs::last_write_time(records[0]);
    const std::string contents = testing::ReadFile(records[0].string());

    const auto later = Make({kRegular, kBold});
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->fromIndex);
    EXPECT_EQ(FilesOf(later->config.get()).size(), 2u);
    EXPECT_EQ(fs::last_write_time(records[0]), written) << "the fonts were read again";
    EXPECT_EQ(testing::ReadFile(records[0].string()), contents);
    if (saved) ::setenv("SOURCE_DATE_EPOCH", saved->c_str(), 1);
}

TEST_F(EngineFontsTest, AChangeToWhatTheAnswerDependsOnReadsTheConfigurationAgain) {
    fs::create_directories(cache_);
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"a font added to the font folder",
         [&] {
             fs::copy_file(kDejaVu + "DejaVuSerif.ttf", fonts_ + "/DejaVuSerif.ttf");
             MarkChanged(fonts_);
         }},
        {"the configuration edited",
         [&] {
             testing::WriteFile(conf_, testing::ReadFile(conf_) + "<!-- edited -->\n");
             MarkChanged(conf_);
         }},
        {"a chosen font replaced",
         [&] {
             fs::copy_file(kDejaVu + "DejaVuSans.ttf", fonts_ + "/DejaVuSans.ttf",
                           fs::copy_options::overwrite_existing);
             MarkChanged(fonts_ + "/DejaVuSans.ttf");
         }},
        {"the engine's font folder removed",
         [&] {
             for (const auto& entry : fs::directory_iterator(cache_))
                 if (entry.path().filename().string().rfind("set-", 0) == 0) fs::remove_all(entry.path());
         }},
        {"an engine copy removed",
         [&] {
             for (const auto& entry : fs::directory_iterator(cache_))
                 if (entry.path().extension() == ".ttf") fs::remove(entry.path());
         }},
        {"the index damaged",
         [&] {
             for (const auto& entry : fs::directory_iterator(cache_))
                 if (entry.path().extension() == ".json") fs::resize_file(entry.path(), 20);
         }},
    };
    ASSERT_TRUE(Make({kRegular}));
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Make({kRegular})->fromIndex);
        const std::size_t reads = users_.size();
        c.change();
        const auto again = Make({kRegular});
        ASSERT_TRUE(again);
        EXPECT_FALSE(again->fromIndex);
        EXPECT_EQ(users_.size(), reads + 1);
        EXPECT_EQ(FilesOf(again->config.get()).size(), 1u);
    }
}

TEST_F(EngineFontsTest, AFontPangoWouldFindOtherwiseIsNeverTaken) {
    fs::create_directories(cache_);
    // Through the alias "Report Sans" is DejaVu Sans Mono; among the copies
    // alone, without the alias, the bold weight would pick DejaVu Sans Bold.
    const std::vector<FontRequest> requests{{"Report Sans", 700, false}, kBold};
    EXPECT_FALSE(Make(requests));
    EXPECT_EQ(users_.size(), 1u);
    // The verdict is kept: the next process does not read the
    // configuration to learn it again.
    EXPECT_FALSE(Make(requests));
    EXPECT_EQ(users_.size(), 1u);
    // Other requests are not held back by it.
    EXPECT_TRUE(Make({kBold}));
    EXPECT_FALSE(Make({}));
}

}  // namespace
}  // namespace printwell
