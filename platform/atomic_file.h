// A file that appears under its name complete or not at all. It is created
// beside its target under a hidden temporary name, written (through its
// descriptor, or by another writer through its path), and committed: flushed
// to the disk or not, then given its name, either replacing what has that
// name or only where nothing has it. Until it is committed, destruction
// removes it. LevelDB writes its CURRENT file the same way.
//
// A writer that is killed cannot remove its temporary file, so the names are
// ones the next writer of the same target can recognise and reclaim:
// ".NAME.tallyleaf-partial-N", N the lowest number free. The writer holds an
// exclusive flock on its file until it is committed or removed; a file with
// such a name that nobody holds a lock on was left by a writer that died,
// and the next writer of that target removes it, with the files SQLite keeps
// beside a database it writes (NAME-journal, -wal, -shm). Only names of that
// form are ever removed, and never a file that is not a regular file.
//
// The registry files, the PDF files, the e-mail outbox and the databases the
// host writes are all made through it; a batch, which flushes many files with
// one syncfs, names its finished files with CommitFile alone.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tallyleaf::platform {

struct CommitOptions {
    // Flush the file before it is named and the folder after, so both the
    // contents and the name survive a crash. Without it the caller makes
    // the file durable itself.
    bool sync = true;
    // Replace a file that already has the name; otherwise commit fails with
    // file_exists and nothing is replaced.
    bool replace = true;
};

// Gives the complete file at `written` the name `target` (in the same file
// system): rename(2) when replacing, otherwise link(2) and the old name
// removed. With options.sync the folder of `target` is flushed after (as far
// as it can be); the file's own data must be on the disk already.
std::error_code CommitFile(const std::string& written, const std::string& target, CommitOptions options);

class AtomicFile {
public:
    // Creates ".NAME.tallyleaf-partial-N" in the folder of `target`,
    // removing those of writers that died; error() tells why when it could
    // not be created. Without `mode` the file is a new document and gets the
    // permissions any program's new file gets, 0666 less the user's umask;
    // with it, exactly `mode` (a replacement that keeps its original's, a
    // private cache file).
    explicit AtomicFile(const std::string& target, std::optional<mode_t> mode = std::nullopt);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Why the file could not be created (no error when it was).
    std::error_code error() const { return error_; }
    // The temporary file, for writers that open it by its path.
    const std::string& Path() const { return path_; }
    // Its descriptor until it is committed (-1 after).
    int Descriptor() const { return fd_; }

    // Appends all of `data`.
    std::error_code Write(std::string_view data);

    // Flushes the data to the disk (with `sync`) and closes the descriptor:
    // the writing is over. Commit does it when it has not been done.
    std::error_code Close(bool sync);

    // Closes (flushing with options.sync) and names the file `target` (the
    // constructor's when empty). A failure, such as file_exists when not
    // replacing, leaves the temporary file, which may be committed again
    // under another name.
    std::error_code Commit(CommitOptions options = {}, const std::string& target = {});

    // The temporary name for `target` with the number `slot`.
    static std::string TemporaryName(const std::string& target, int slot);

private:
    void Release();

    std::string target_;
    std::string path_;
    int fd_ = -1;
    int lock_ = -1;  // holds the flock from creation until commit or removal
    bool committed_ = false;
    std::error_code error_;
};

}  // namespace tallyleaf::platform
