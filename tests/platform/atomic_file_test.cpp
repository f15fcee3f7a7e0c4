// AtomicFile and CommitFile: nothing under the target's name before the
// commit, a whole file after it; replacing or never replacing; a second name
// after a refused one; nothing left behind when it is not committed, and what
// a killed writer left removed by the next writer, never a live one's.
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "support/temp_folder.h"

namespace tallyleaf::platform {
namespace {

namespace fs = std::filesystem;
using tallyleaf::testing::TempFolder;

// Checks that a file written under a temporary name takes its target's name only on commit, and
// what becomes of the temporary files otherwise. A writer is constructed, filled through Write or
// through its Path, and then committed; if it goes out of scope uncommitted, its file goes too.
// Errors come back as values that are true on failure, so ASSERT_FALSE around a call means it must
// succeed. Read and Names are the shared probes: one gives a file's bytes, the other the folder's
// whole listing, in which a leftover shows up. Two tests fork, since a killed or a foreign writer
// needs a process of its own.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sorted because directory_iterator promises no order, so a whole listing can be compared at once.
// Names with a leading dot are included, which is what exposes temporary files.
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
    // The same folder means the same file system, without which a file cannot be renamed into
    // place in one step.
    EXPECT_EQ(fs::path(file.Path()).parent_path(), fs::path(target).parent_path());
    EXPECT_TRUE(fs::path(file.Path()).filename().string().starts_with(".report.pdf."));
    ASSERT_FALSE(file.Write("%PDF-"));
    ASSERT_FALSE(file.Write("1.5 and the rest"));
    // All the bytes are written by now, yet the target must not exist before Commit.
    EXPECT_FALSE(fs::exists(target));
    ASSERT_FALSE(file.Commit());
    EXPECT_EQ(Read(target), "%PDF-1.5 and the rest");
    EXPECT_EQ(Names(folder.str()), std::vector<std::string>{"report.pdf"});
}

// A new document gets what any new file of the user gets, 0666 less the
// umask, while it is written and after; a file with a mode of its own gets
// exactly that mode, whatever the umask.
TEST(AtomicFileTest, ANewDocumentTakesTheUsersUmask) {
    TempFolder folder;
    // The umask can be read only by setting it, so the value given here does not matter; each case
    // sets its own. It belongs to the whole process and is therefore put back at the end.
    const mode_t saved = ::umask(022);
    // Worked through: umask 027 without a mode gives 0666 & ~027 = 0640. With mode 0644 and umask
    // 077 the result stays 0644, where a plain open() with that mode would have been cut to 0600.
    const struct {
        mode_t umask;
        std::optional<mode_t> mode;
        mode_t expected;
    } cases[] = {
        {022, std::nullopt, 0644}, {077, std::nullopt, 0600}, {002, std::nullopt, 0664},
        {027, std::nullopt, 0640}, {077, 0644, 0644},         {022, 0600, 0600},
    };
    int n = 0;
    for (const auto& c : cases) {
        ::umask(c.umask);
        // A fresh name for each case, so there is no earlier file whose mode could play a part.
        const std::string target = folder.file("doc-" + std::to_string(n++));
        AtomicFile file(target, c.mode);
        ASSERT_FALSE(file.error()) << file.error().message();
        struct stat info {};
        ASSERT_EQ(::stat(file.Path().c_str(), &info), 0);
        // With a mode of its own, only the committed file is checked; the test leaves open what
        // the unfinished one has.
        if (!c.mode) {
            // The mask drops the file type but keeps the set-id and sticky bits, so a stray one of
            // those fails the comparison too.
            EXPECT_EQ(info.st_mode & 07777, c.expected) << "while written, umask " << c.umask;
        }
        ASSERT_FALSE(file.Commit({.sync = false}));
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.expected) << "umask " << std::oct << c.umask;
    }
    ::umask(saved);
}

TEST(AtomicFileTest, ReplacesOrNeverReplaces) {
    TempFolder folder;
    const std::string target = folder.file("settings.reg");
    { std::ofstream(target) << "old"; }
    {
        AtomicFile kept(target, 0600);
        ASSERT_FALSE(kept.Write("new"));
        // A refused commit is an ordinary error: the old file keeps its content, and the writer
        // keeps its temporary file for another try.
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
        // Never committed, so the end of this scope has to remove the temporary file.
        AtomicFile abandoned(folder.file("half.pdf"));
        ASSERT_FALSE(abandoned.Write("half"));
    }
    EXPECT_TRUE(fs::is_empty(folder.str()));

    // The constructor does not throw; it keeps the error for error() to report.
    AtomicFile nowhere(folder.file("no-such-folder/file.pdf"));
    EXPECT_EQ(nowhere.error(), std::errc::no_such_file_or_directory);
    EXPECT_TRUE(nowhere.Write("x"));
    // Commit repeats the original cause, so a caller who checks nothing before it still learns why
    // there is no file.
    EXPECT_EQ(nowhere.Commit(), std::errc::no_such_file_or_directory);
}

TEST(AtomicFileTest, AnotherWriterMayWriteThroughItsPath) {
    TempFolder folder;
    const std::string target = folder.file("property.mdb");
    // Opened for appending, which leaves the existing file in place. Write is not called at all,
    // so Commit must publish whatever the file holds and not rely on bytes it has seen itself.
    AtomicFile file(target, 0600);
    { std::ofstream(file.Path(), std::ios::binary | std::ios::app) << "SQLite format 3"; }
    ASSERT_FALSE(file.Commit());
    EXPECT_EQ(Read(target), "SQLite format 3");
}

TEST(AtomicFileTest, TheNextWriterRemovesWhatAKilledWriterLeft) {
    TempFolder folder;
    const std::string target = folder.file("out.db");
    // Number 0 is the first one a writer tries, so this is the name the child must get in an empty
    // folder.
    const std::string partial = AtomicFile::TemporaryName(target, 0);
    EXPECT_EQ(fs::path(partial).filename(), ".out.db.tallyleaf-partial-0");
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // The child ends by _exit or by SIGKILL, so neither destructors nor the test framework's
        // own shutdown run in it.
        AtomicFile file(target, 0600);
        std::ofstream(file.Path() + "-journal") << "a database's journal";
        // A wrong name or a failed write ends the child normally, which the parent's WIFSIGNALED
        // check then reports.
        if (file.Path() != partial || file.Write("half of it")) ::_exit(1);
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    // Waiting also makes sure that the writer is really gone before the next one looks for
    // abandoned files.
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was killed";
    EXPECT_EQ(Names(folder.str()), (std::vector<std::string>{".out.db.tallyleaf-partial-0",
                                                             ".out.db.tallyleaf-partial-0-journal"}));
    {
        // Construction alone does the cleaning: the old content and the journal are gone before
        // anything is written.
        AtomicFile next(target, 0600);
        ASSERT_FALSE(next.error()) << next.error().message();
        EXPECT_EQ(next.Path(), partial) << "the dead writer's number is free again";
        EXPECT_EQ(Read(partial), "") << "a new file, not the old one";
        EXPECT_EQ(Names(folder.str()), std::vector<std::string>{".out.db.tallyleaf-partial-0"});
        ASSERT_FALSE(next.Write("whole"));
        ASSERT_FALSE(next.Commit());
    }
    EXPECT_EQ(Names(folder.str()), std::vector<std::string>{"out.db"});
    EXPECT_EQ(Read(target), "whole");
}

TEST(AtomicFileTest, ALiveWritersFileIsNeverRemoved) {
    TempFolder folder;
    const std::string target = folder.file("report.pdf");
    // Two pipes fix the order: `ready` tells the parent that the child's file exists and has
    // content, and `go` holds the child back until the parent has committed.
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        AtomicFile file(target);
        char byte = 'x';
        // Evaluated from left to right, so the child writes, signals, waits and only then commits;
        // a step that fails turns into exit code 1.
        bool ok = !file.Write("from the other process") && ::write(ready[1], &byte, 1) == 1 &&
                  ::read(go[0], &byte, 1) == 1 && !file.Commit();
        ::_exit(ok ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    {
        // The other process holds number 0; so does `mine` here, then number 1.
        AtomicFile mine(target);
        EXPECT_EQ(mine.Path(), AtomicFile::TemporaryName(target, 1));
        // A second writer in the same process is a case of its own: POSIX record locks, for one,
        // do not conflict within a process, so a check resting on them would hand out number 1
        // twice.
        AtomicFile another(target);
        EXPECT_EQ(another.Path(), AtomicFile::TemporaryName(target, 2));
        // Neither constructor above may have emptied or replaced the live file.
        EXPECT_EQ(Read(AtomicFile::TemporaryName(target, 0)), "from the other process");
        ASSERT_FALSE(mine.Write("from this process"));
        ASSERT_FALSE(mine.Commit());
    }
    // Sent after `mine` has committed and `another` has been dropped, so the child's commit comes
    // last and replaces this process's report.
    ASSERT_EQ(::write(go[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Read(target), "from the other process") << "the last commit wins";
    EXPECT_EQ(Names(folder.str()), std::vector<std::string>{"report.pdf"});
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

// Only names of its own form that nobody holds are removed: not a link, a
// folder, another target's file or a name that only looks alike; a stale
// journal without its file goes, and so do files left after the number taken.
TEST(AtomicFileTest, RemovesOnlyItsOwnAbandonedFiles) {
    TempFolder folder;
    const std::string target = folder.file("report.pdf");
    const std::string elsewhere = folder.write("elsewhere.txt", "not ours");
    // The link and the folder occupy numbers 0 and 1. Removing or writing through the link would
    // harm the file it points to, which is read again at the end.
    fs::create_symlink(elsewhere, AtomicFile::TemporaryName(target, 0));
    fs::create_directory(AtomicFile::TemporaryName(target, 1));
    // A journal whose file is missing does not occupy its number, so 2 becomes the first free one.
    folder.write(".report.pdf.tallyleaf-partial-2-journal", "stale");
    // Numbers 3 and 4 lie beyond the one the writer takes, so the clean-up must not stop at the
    // first free number.
    folder.write(".report.pdf.tallyleaf-partial-3", "left by a dead writer");
    folder.write(".report.pdf.tallyleaf-partial-4", "left by a dead writer");
    // In turn: another target's file, a suffix that is no number, a different form of temporary
    // name, and one without the leading dot.
    const std::vector<std::string> others{".other.pdf.tallyleaf-partial-0", ".report.pdf.tallyleaf-partial-x",
                                          ".report.pdf.ABC123", "report.pdf.tallyleaf-partial-0"};
    for (const auto& name : others) folder.write(name, "someone else's");
    {
        AtomicFile file(target);
        EXPECT_EQ(file.Path(), AtomicFile::TemporaryName(target, 2));
        ASSERT_FALSE(file.Write("the report"));
        ASSERT_FALSE(file.Commit());
    }
    // Everything that must survive, plus the report itself. The journal and the files numbered 3
    // and 4 are absent from this list on purpose.
    std::vector<std::string> expected = others;
    expected.insert(expected.end(), {".report.pdf.tallyleaf-partial-0", ".report.pdf.tallyleaf-partial-1",
                                     "elsewhere.txt", "report.pdf"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(folder.str()), expected);
    EXPECT_EQ(Read(elsewhere), "not ours");
    EXPECT_TRUE(fs::is_symlink(AtomicFile::TemporaryName(target, 0)));
    for (const auto& name : others) EXPECT_EQ(Read(folder.file(name)), "someone else's");
}

TEST(CommitFileTest, NamesAFinishedFileWithoutAFlush) {
    TempFolder folder;
    const std::string staged = folder.file("staged.jsonl"), final = folder.file("final.jsonl");
    { std::ofstream(staged) << "{}\n"; }
    ASSERT_FALSE(CommitFile(staged, final, {.sync = false, .replace = true}));
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_EQ(Read(final), "{}\n");
    // The first commit moved the staged file away, so a second one finds no source and says so.
    EXPECT_EQ(CommitFile(staged, final, {.sync = false, .replace = true}),
              std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace tallyleaf::platform
