// AtomicFile and CommitFile: nothing under the target's name before the
// commit, a whole file after it; replacing or never replacing; a second name
// after a refused one; nothing left behind when it is not committed.
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_folder.h"

namespace tallyleaf::platform {
namespace {

namespace fs = std::filesystem;
using tallyleaf::testing::TempFolder;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFileTest, AppearsWholeUnderItsNameOnlyWhenCommitted) {
    TempFolder folder;
    const std::string target = folder.file("report.pdf");
    AtomicFile file(target);
    ASSERT_FALSE(file.error()) << file.error().message();
    EXPECT_EQ(fs::path(file.Path()).parent_path(), fs::path(target).parent_path());
    EXPECT_TRUE(fs::path(file.Path()).filename().string().starts_with(".report.pdf."));
    ASSERT_FALSE(file.Write("%PDF-"));
    ASSERT_FALSE(file.Write("1.5 and the rest"));
    EXPECT_FALSE(fs::exists(target));
    ASSERT_FALSE(file.Commit());
    EXPECT_EQ(Read(target), "%PDF-1.5 and the rest");
    EXPECT_EQ(Names(folder.str()), std::vector<std::string>{"report.pdf"});
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST(AtomicFileTest, ReplacesOrNeverReplaces) {
    TempFolder folder;
    const std::string target = folder.file("settings.reg");
    { std::ofstream(target) << "old"; }
    {
        AtomicFile kept(target, 0600);
        ASSERT_FALSE(kept.Write("new"));
        EXPECT_EQ(kept.Commit({.sync = false, .replace = false}), std::errc::file_exists);
        EXPECT_EQ(Read(target), "old");
        // Refused, it may take another name.
        ASSERT_FALSE(kept.Commit({.sync = true, .replace = false}, folder.file("settings-2.reg")));
        EXPECT_EQ(Read(folder.file("settings-2.reg")), "new");
        struct stat info {};
        ASSERT_EQ(::stat(folder.file("settings-2.reg").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
    AtomicFile replacing(target);
    ASSERT_FALSE(replacing.Write("newer"));
    ASSERT_FALSE(replacing.Commit({.sync = true, .replace = true}));
    EXPECT_EQ(Read(target), "newer");
    EXPECT_EQ(Names(folder.str()), (std::vector<std::string>{"settings-2.reg", "settings.reg"}));
}

TEST(AtomicFileTest, LeavesNothingWhenNotCommittedOrWhenItCannotBeMade) {
    TempFolder folder;
    {
        AtomicFile abandoned(folder.file("half.pdf"));
        ASSERT_FALSE(abandoned.Write("half"));
    }
    EXPECT_TRUE(fs::is_empty(folder.str()));

    AtomicFile nowhere(folder.file("no-such-folder/file.pdf"));
    EXPECT_EQ(nowhere.error(), std::errc::no_such_file_or_directory);
    EXPECT_TRUE(nowhere.Write("x"));
    EXPECT_EQ(nowhere.Commit(), std::errc::no_such_file_or_directory);
}

TEST(AtomicFileTest, AnotherWriterMayWriteThroughItsPath) {
    TempFolder folder;
    const std::string target = folder.file("property.mdb");
    AtomicFile file(target, 0600);
    { std::ofstream(file.Path(), std::ios::binary | std::ios::app) << "SQLite format 3"; }
    ASSERT_FALSE(file.Commit());
    EXPECT_EQ(Read(target), "SQLite format 3");
}

TEST(CommitFileTest, NamesAFinishedFileWithoutAFlush) {
    TempFolder folder;
    const std::string staged = folder.file("staged.jsonl"), final = folder.file("final.jsonl");
    { std::ofstream(staged) << "{}\n"; }
    ASSERT_FALSE(CommitFile(staged, final, {.sync = false, .replace = true}));
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_EQ(Read(final), "{}\n");
    EXPECT_EQ(CommitFile(staged, final, {.sync = false, .replace = true}),
              std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace tallyleaf::platform
