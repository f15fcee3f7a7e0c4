// The registry's operations over its files: result codes, which file holds
// which root, access denied, the virtual store, reports about files that
// cannot be used, and several processes writing at once.
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/registry_files.h"
#include "platform/temp_registry.h"

namespace tallyleaf::platform {
namespace {

using testing::TempRegistry;

// One handle is carried through a key's whole life: refused open, creation, writing, closing,
// reading with fewer rights, deletion. The steps depend on each other, since each one finds the
// store as the previous one left it.
TEST(RegistryTest, OperationsAnswerTheRegistryCodes) {
    TempRegistry temp;
    RegistryKey key;
    EXPECT_EQ(OpenKey(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook", kKeyRead, key), kRegistryNotFound);
    EXPECT_FALSE(key.isOpen());
    ASSERT_EQ(CreateKey(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\Settings", key), kRegistrySuccess);
    // The closing zero is part of the stored value, so the value is 4 bytes long. The buffer sizes
    // and the reported size further down follow from that.
    const std::uint8_t text[] = {'a', 'b', 'c', 0};
    EXPECT_EQ(SetValue(key, "Name", RegistryType::String, text), kRegistrySuccess);
    EXPECT_EQ(CloseKey(key), kRegistrySuccess);
    // The first close already ended the handle, so closing it again is answered with a code of its
    // own instead of success.
    EXPECT_EQ(CloseKey(key), kRegistryInvalidHandle);

    // Parents exist once a child does; names compare without regard to case.
    ASSERT_EQ(OpenKey(RegistryRoot::LocalMachine, "software\\QUILLBROOK", kKeyRead, key), kRegistrySuccess);
    // The right to query values is enough for the reads that follow, and too little for the
    // SetValue and DeleteValue calls after them.
    ASSERT_EQ(OpenKey(RegistryRoot::LocalMachine, "software\\quillbrook\\settings", kKeyQueryValue, key),
              kRegistrySuccess);
    RegistryType type{};
    std::uint32_t size = 0;
    // One buffer is a byte too short for the 4-byte value and the other fits it exactly, which
    // tests both sides of the limit.
    std::vector<std::uint8_t> small(3), exact(4);
    // A buffer that is too short still gets the needed size back: 3 bytes are offered, the answer
    // is more data, and size becomes 4. A caller can allocate that much and ask again.
    EXPECT_EQ(QueryValue(key, "NAME", type, small, size), kRegistryMoreData);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(QueryValue(key, "name", type, exact, size), kRegistrySuccess);
    EXPECT_EQ(type, RegistryType::String);
    EXPECT_EQ(exact, std::vector<std::uint8_t>(text, text + 4));
    EXPECT_EQ(QueryValue(key, "missing", type, exact, size), kRegistryNotFound);
    // A key opened for reading cannot change anything.
    EXPECT_EQ(SetValue(key, "Name", RegistryType::String, text), kRegistryAccessDenied);
    EXPECT_EQ(DeleteValue(key, "Name"), kRegistryAccessDenied);

    // The same handle variable is opened again with full access, because the rights are fixed when
    // a key is opened and the previous open gave too few for deleting.
    ASSERT_EQ(OpenKey(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\Settings", kKeyAllAccess, key),
              kRegistrySuccess);
    EXPECT_EQ(DeleteValue(key, "name"), kRegistrySuccess);
    EXPECT_EQ(DeleteValue(key, "name"), kRegistryNotFound);
    // Deleting the parent takes its Settings subkey along. The second call then finds nothing and
    // answers not found, as does opening the parent.
    EXPECT_EQ(DeleteKeyTree(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook"), kRegistrySuccess);
    EXPECT_EQ(DeleteKeyTree(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook"), kRegistryNotFound);
    EXPECT_EQ(OpenKey(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook", kKeyRead, key), kRegistryNotFound);
}

// HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT share the machine file, while HKEY_CURRENT_USER has the
// user file to itself. Comparing the whole text of both files also fixes the written format: the
// REGEDIT4 line, sections in the order they were created, and a blank line after each.
TEST(RegistryTest, RootsLiveInTheirOwnFiles) {
    TempRegistry temp;
    ASSERT_EQ(SetTextValue(RegistryRoot::LocalMachine, "SOFTWARE\\A", "v", "machine"), kRegistrySuccess);
    // An empty value name means the key's default value, which the file writes as @= instead of a
    // quoted name.
    ASSERT_EQ(SetTextValue(RegistryRoot::ClassesRoot, "A.B\\CLSID", "", "{x}"), kRegistrySuccess);
    ASSERT_EQ(SetTextValue(RegistryRoot::CurrentUser, "Software\\A", "v", "user"), kRegistrySuccess);
    EXPECT_EQ(TempRegistry::Read(temp.machineFile()),
              "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"v\"=\"machine\"\n\n"
              "[HKEY_CLASSES_ROOT\\A.B\\CLSID]\n@=\"{x}\"\n\n");
    EXPECT_EQ(TempRegistry::Read(temp.userFile()),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"v\"=\"user\"\n\n");
    EXPECT_EQ(GetTextValue(RegistryRoot::CurrentUser, "Software\\A", "v"), "user");
    // An edit by someone else is seen at the next read.
    TempRegistry::Write(temp.userFile(),
                        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"v\"=\"edited by hand\"\n");
    EXPECT_EQ(GetTextValue(RegistryRoot::CurrentUser, "Software\\A", "v"), "edited by hand");
    // The machine file's copy of another root is not HKEY_CURRENT_USER.
    TempRegistry::Write(temp.machineFile(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\B]\n\"v\"=\"x\"\n");
    EXPECT_EQ(GetTextValue(RegistryRoot::CurrentUser, "Software\\B", "v"), std::nullopt);
}

// Changed: keys under HKEY_LOCAL_MACHINE\SOFTWARE are now virtualized for a
// user who cannot write the machine-wide file (see below), so these cases
// use keys that never are.
TEST(RegistryTest, StoreThatCannotBeWrittenIsAccessDenied) {
    TempRegistry temp;
    RegistryKey key;
    // Folders and files cannot be created under /proc even by root, so the refusal does not depend
    // on who runs the tests. The first path lacks its parent folder, the second has one that
    // exists.
    for (const char* path : {"/proc/tallyleaf-no-such-folder/registry.reg", "/proc/self/registry.reg"}) {
        SCOPED_TRACE(path);
        ::setenv("TALLYLEAF_REGISTRY", path, 1);
        EXPECT_EQ(CreateKey(RegistryRoot::LocalMachine, "SYSTEM\\Quillbrook", key), kRegistryAccessDenied);
        EXPECT_EQ(SetTextValue(RegistryRoot::ClassesRoot, "X", "", "y"), kRegistryAccessDenied);
        // A registry file that does not exist reads as an empty one, so opening a key for reading
        // answers not found, not access denied.
        EXPECT_EQ(OpenKey(RegistryRoot::LocalMachine, "SOFTWARE", kKeyRead, key), kRegistryNotFound);
    }
}

// Changed the same way: a key the user may only read is one outside
// HKEY_LOCAL_MACHINE\SOFTWARE.
TEST(RegistryTest, FileTheUserMayOnlyReadServesReadsOnly) {
    TempRegistry temp;
    // The values are written while the file can still be changed, so that the reads further down
    // have something to find.
    ASSERT_EQ(SetTextValue(RegistryRoot::LocalMachine, "SYSTEM\\Q", "v", "kept"), kRegistrySuccess);
    ASSERT_EQ(SetTextValue(RegistryRoot::ClassesRoot, "Q.Class", "", "kept"), kRegistrySuccess);
    SetRegistryFileReadOnlyForTesting(temp.machineFile().string(), true);
    RegistryKey key;
    // The refusal comes when the key is opened, before a value is written, so a caller learns
    // early that it cannot save.
    EXPECT_EQ(OpenKey(RegistryRoot::LocalMachine, "SYSTEM\\Q", 0x2003F, key), kRegistryAccessDenied);
    // The key already exists and nothing would have to be added, yet CreateKey is refused as well.
    // Code that only wants to read has to use OpenKey.
    EXPECT_EQ(CreateKey(RegistryRoot::LocalMachine, "SYSTEM\\Q", key), kRegistryAccessDenied);
    EXPECT_EQ(SetTextValue(RegistryRoot::LocalMachine, "SYSTEM\\Q", "v", "changed"), kRegistryAccessDenied);
    EXPECT_EQ(SetTextValue(RegistryRoot::ClassesRoot, "Q.Class", "", "changed"), kRegistryAccessDenied);
    EXPECT_EQ(GetTextValue(RegistryRoot::LocalMachine, "SYSTEM\\Q", "v"), "kept");
    EXPECT_EQ(GetTextValue(RegistryRoot::ClassesRoot, "Q.Class", ""), "kept");
    SetRegistryFileReadOnlyForTesting(temp.machineFile().string(), false);
    EXPECT_EQ(SetTextValue(RegistryRoot::LocalMachine, "SYSTEM\\Q", "v", "changed"), kRegistrySuccess);
}

// A user who cannot write the machine-wide file writes under
// HKEY_LOCAL_MACHINE\SOFTWARE into a virtual store of their own, and reads
// it over the machine-wide file: the administrator's values, the user's
// own where the user wrote one. (The same as a real user without the
// rights: tests/settings/unprivileged_user_test.cpp.)
TEST(RegistryTest, MachineWideWritesOfAUserWhoCannotWriteTheMachineFileGoToTheVirtualStore) {
    TempRegistry temp;
    // The text uses CRLF line ends, unlike the files the registry writes itself. A rewrite that
    // only normalized the line ends would therefore show up in the later comparison of the whole
    // file.
    const std::string admin =
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Settings]\r\n\"apppath\"=\"/srv/"
        "admin\"\r\n"
        "\"Networkable\"=dword:00000001\r\n";
    TempRegistry::Write(temp.machineFile(), admin);
    const std::string machine = temp.machineFile().string();
    const std::string virtualStore = (temp.userFile().parent_path() / "user.virtual-store.reg").string();
    EXPECT_EQ(RegistryVirtualStorePath(), virtualStore);
    const char* settings = "SOFTWARE\\Quillbrook\\Settings";
    // The answer depends on the file as well as the key: the same question gives false while the
    // machine file can be written and true once it is read-only.
    EXPECT_FALSE(RegistryIsVirtualized(RegistryRoot::LocalMachine, settings));
    SetRegistryFileReadOnlyForTesting(machine, true);
    EXPECT_TRUE(RegistryIsVirtualized(RegistryRoot::LocalMachine, settings));
    // The SOFTWARE key itself counts, in whatever case it is spelled. SOFTWAREX below does not,
    // because the name has to match as a whole path component and not merely as a prefix.
    EXPECT_TRUE(RegistryIsVirtualized(RegistryRoot::LocalMachine, "software"));
    EXPECT_FALSE(RegistryIsVirtualized(RegistryRoot::LocalMachine, "SOFTWARE\\Classes\\Quillbrook.Class"));
    EXPECT_FALSE(RegistryIsVirtualized(RegistryRoot::LocalMachine, "SOFTWAREX"));
    EXPECT_FALSE(RegistryIsVirtualized(RegistryRoot::ClassesRoot, "Quillbrook.Class"));

    RegistryKey key;
    // The same access on a read-only machine file was refused for SYSTEM\Q in the test above. Here
    // it is granted, because writes under this key have the virtual store to go to.
    EXPECT_EQ(OpenKey(RegistryRoot::LocalMachine, settings, 0x2003F, key), kRegistrySuccess);
    ASSERT_EQ(
        SetTextValue(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\Test", "Test", "24/12/26 08:00:00"),
        kRegistrySuccess);
    EXPECT_EQ(GetTextValue(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\Test", "Test"),
              "24/12/26 08:00:00");
    // The virtual store exists by now but holds no apppath, so the read falls through to the
    // administrator's value.
    EXPECT_EQ(GetTextValue(RegistryRoot::LocalMachine, settings, "apppath"), "/srv/admin");
    ASSERT_EQ(SetTextValue(RegistryRoot::LocalMachine, settings, "apppath", "/home/me"), kRegistrySuccess);
    EXPECT_EQ(GetTextValue(RegistryRoot::LocalMachine, settings, "apppath"), "/home/me");
    // The file is chosen for each value, not for each key. Within the same Settings key, apppath
    // comes from the virtual store and Networkable from the machine file.
    EXPECT_EQ(RegistryValueFile(RegistryRoot::LocalMachine, settings, "apppath"), virtualStore);
    EXPECT_EQ(RegistryValueFile(RegistryRoot::LocalMachine, settings, "Networkable"), machine);
    EXPECT_EQ(RegistryValueFile(RegistryRoot::LocalMachine, settings, "missing"), std::nullopt);
    ASSERT_EQ(OpenKey(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook", kKeyRead, key), kRegistrySuccess);
    std::vector<std::string> names;
    ASSERT_EQ(EnumerateSubKeys(key, names), kRegistrySuccess);
    // The subkeys of both files are merged. Settings is in both and is listed once, while Test
    // exists only in the virtual store.
    EXPECT_EQ(names, (std::vector<std::string>{"Settings", "Test"}));

    EXPECT_EQ(TempRegistry::Read(temp.machineFile()), admin) << "the machine-wide file is not touched";
    // The machine path is kept below VirtualStore\MACHINE in the user's own root. Test comes first
    // because it was written first: opening Settings earlier, even with write access, added no
    // section for it.
    EXPECT_EQ(
        TempRegistry::Read(virtualStore),
        "REGEDIT4\n\n[HKEY_CURRENT_"
        "USER\\Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Quillbrook\\Test]\n"
        "\"Test\"=\"24/12/26 08:00:00\"\n\n"
        "[HKEY_CURRENT_USER\\Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Quillbrook\\Settings]\n"
        "\"apppath\"=\"/home/me\"\n\n");

    // The user's value can be removed, the administrator's cannot.
    ASSERT_EQ(OpenKey(RegistryRoot::LocalMachine, settings, kKeyAllAccess, key), kRegistrySuccess);
    // Only the user's copy goes, and the administrator's value shows through again. The second
    // delete finds nothing of the user's and is denied instead of answering not found, since the
    // value still exists.
    EXPECT_EQ(DeleteValue(key, "apppath"), kRegistrySuccess);
    EXPECT_EQ(GetTextValue(RegistryRoot::LocalMachine, settings, "apppath"), "/srv/admin");
    EXPECT_EQ(DeleteValue(key, "apppath"), kRegistryAccessDenied);
    // Settings is also in the machine file, so the tree cannot be removed. Test was only ever in
    // the virtual store and can be.
    EXPECT_EQ(DeleteKeyTree(RegistryRoot::LocalMachine, settings), kRegistryAccessDenied);
    EXPECT_EQ(DeleteKeyTree(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\Test"), kRegistrySuccess);
    EXPECT_EQ(GetTextValue(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\Test", "Test"), std::nullopt);

    // Windows keeps these keys out, and the other roots are never virtualized.
    for (const char* subKey : {"SOFTWARE\\Classes\\X", "SOFTWARE\\Microsoft\\Windows\\X",
                               "SOFTWARE\\Microsoft\\Windows NT\\X", "SYSTEM\\X"}) {
        // A key that is kept out is refused outright, so a caller is never told that a write
        // succeeded when it went somewhere unexpected.
        EXPECT_EQ(SetTextValue(RegistryRoot::LocalMachine, subKey, "v", "x"), kRegistryAccessDenied)
            << subKey;
    }
    // WindowsApps starts with the same letters as the excluded Windows key but is a different
    // component, so it is virtualized like other software keys.
    EXPECT_EQ(SetTextValue(RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\WindowsApps", "v", "x"),
              kRegistrySuccess);

    // When the virtual store cannot be written either, the write is refused.
    SetRegistryFileReadOnlyForTesting(virtualStore, true);
    EXPECT_EQ(SetTextValue(RegistryRoot::LocalMachine, settings, "apppath", "/x"), kRegistryAccessDenied);
    // With neither file open to writing, the access that was granted earlier in this test is now
    // refused at the open.
    EXPECT_EQ(OpenKey(RegistryRoot::LocalMachine, settings, 0x2003F, key), kRegistryAccessDenied);
    SetRegistryFileReadOnlyForTesting(virtualStore, false);

    // A user who can write the machine-wide file sees and writes it alone.
    ASSERT_EQ(SetTextValue(RegistryRoot::LocalMachine, settings, "apppath", "/home/me"), kRegistrySuccess);
    // The virtual store still holds /home/me at this point. It is ignored rather than merged or
    // deleted, so the next read gives /srv/admin.
    SetRegistryFileReadOnlyForTesting(machine, false);
    EXPECT_EQ(GetTextValue(RegistryRoot::LocalMachine, settings, "apppath"), "/srv/admin");
    ASSERT_EQ(SetTextValue(RegistryRoot::LocalMachine, settings, "apppath", "/srv/new"), kRegistrySuccess);
    EXPECT_NE(TempRegistry::Read(temp.machineFile()).find("\"apppath\"=\"/srv/new\""), std::string::npos);
}

// A machine-wide file that is not a registry file counts as one that
// cannot be written: it is left as it is, and said so once.
TEST(RegistryTest, AFileThatIsNotARegistryFileIsNeitherReadNorChanged) {
    TempRegistry temp;
    // The section and value are well formed, and only the first line that marks a registry file is
    // absent. That alone is enough for nothing to be read from it.
    const std::string notes = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Settings]\n\"apppath\"=\"/srv\"\n";
    TempRegistry::Write(temp.machineFile(), notes);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(GetTextValue(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\Settings", "apppath"),
              std::nullopt);
    // HKEY_CLASSES_ROOT lives in the machine file and is never virtualized, so this write has
    // nowhere else to go. The SOFTWARE write after it does, without the file having been marked
    // read-only.
    EXPECT_EQ(SetTextValue(RegistryRoot::ClassesRoot, "X", "", "y"), kRegistryAccessDenied);
    EXPECT_EQ(SetTextValue(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\Test", "Test", "t"),
              kRegistrySuccess)
        << "to the virtual store";
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(TempRegistry::Read(temp.machineFile()), notes);
    // Three operations met the file, and the comparison covers everything written to stderr, so a
    // repeated message would fail here.
    EXPECT_EQ(said,
              "tallyleaf: " + temp.machineFile().string() +
                  " is not a registry file: its first line is neither REGEDIT4 nor Windows Registry Editor "
                  "Version 5.00. No setting is read from it, and it is left unchanged: what would be "
                  "written there is not written. Give the file one of those first lines, or point "
                  "TALLYLEAF_REGISTRY or TALLYLEAF_USER_REGISTRY at a registry file.\n");
}

// Each line that cannot be read is reported once per process with its file
// and line number, however often the file is read.
TEST(RegistryTest, UnreadableLinesAreReportedOncePerProcess) {
    TempRegistry temp;
    TempRegistry::Write(
        temp.machineFile(),
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Settings]\n\"apppath\"=\"/srv/q\n"
        "\"Networkable\"=dword:zz\n\"DatabaseLocation\"=\"/srv/q/property.mdb\"\n");
    const std::string file = temp.machineFile().string();
    ::testing::internal::CaptureStderr();
    // Each pass also writes a new value, 0, 1 and then 2, so the file changes and has to be read
    // afresh. A single report therefore cannot come merely from the file having been read once.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(
            GetTextValue(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\Settings", "DatabaseLocation"),
            "/srv/q/property.mdb");
        ASSERT_EQ(
            SetTextValue(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\Test", "Test", std::to_string(i)),
            kRegistrySuccess);
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said,
              "tallyleaf: " + file +
                  ":4: the text has no closing quote; the line is ignored and kept as it is until it is "
                  "corrected: \"apppath\"=\"/srv/q\n"
                  "tallyleaf: " +
                  file +
                  ":5: dword: takes 1 to 8 hexadecimal digits, such as dword:0000000a; the line is ignored "
                  "and kept as it is until it is corrected: \"Networkable\"=dword:zz\n");
    // Both unreadable lines survive the three rewrites word for word and still next to each other,
    // so someone can correct them later.
    EXPECT_NE(TempRegistry::Read(temp.machineFile()).find("\"apppath\"=\"/srv/q\n\"Networkable\"=dword:zz\n"),
              std::string::npos);
}

// Each write is a read, a change and a rewrite of the whole file, so two processes that overlapped
// without a lock would lose values. Six processes with 15 values each must leave all 90, besides
// what was there before.
TEST(RegistryTest, ConcurrentWritersKeepEveryValue) {
    TempRegistry temp;
    // Something already there, including a line only a person would write.
    TempRegistry::Write(
        temp.machineFile(),
        "REGEDIT4\n\n; hand-written note\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Shared]\n\"before\"=\"1\"\n");
    constexpr int kWriters = 6;
    constexpr int kValuesEach = 15;
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child reports through its exit status, since test failures recorded in it would
            // not reach the parent. At most 15 failures fit in a status. Leaving through _exit
            // skips the destructors and exit handlers that belong to the parent.
            int failures = 0;
            for (int i = 0; i < kValuesEach; ++i) {
                // The name carries the writer and the index, as in w2_5, so no two writes aim at
                // the same value and each missing one can be told apart.
                auto name = "w" + std::to_string(writer) + "_" + std::to_string(i);
                // Half into one shared key, half into a key of the writer's own.
                auto key =
                    i % 2 ? std::string("SOFTWARE\\Shared") : "SOFTWARE\\Writer" + std::to_string(writer);
                if (SetTextValue(RegistryRoot::LocalMachine, key, name, name) != kRegistrySuccess) ++failures;
            }
            ::_exit(failures);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child ended by a signal has no exit status to trust, so it counts as a failure too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto text = TempRegistry::Read(temp.machineFile());
    auto file = RegistryFile::Parse(text);
    // Text that parses and serializes back to itself holds no torn or interleaved sections.
    EXPECT_EQ(file.Serialize(), text);
    EXPECT_NE(text.find("; hand-written note\n"), std::string::npos);
    EXPECT_TRUE(file.FindValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Shared", "before"));
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int i = 0; i < kValuesEach; ++i) {
            auto name = "w" + std::to_string(writer) + "_" + std::to_string(i);
            // This has to choose keys just as the child does: odd indexes go to Shared and even
            // ones to the writer's own key, 7 and 8 of the 15.
            auto key = i % 2 ? std::string("SOFTWARE\\Shared") : "SOFTWARE\\Writer" + std::to_string(writer);
            EXPECT_EQ(GetTextValue(RegistryRoot::LocalMachine, key, name), name);
        }
    }
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(temp.folder())) ++entries;
    EXPECT_EQ(entries, 2);  // the file and its lock file
}

// A batch's threads all meet a rewritten file at once: it is read and held
// once for all of them, not once per thread (a 100 MB file held by eight
// threads took 1.2 GB).
TEST(RegistryTest, ThreadsMeetingANewVersionShareOneCopy) {
    TempRegistry temp;
    std::string text = "REGEDIT4\n", lastKey;
    // Each section takes about 258 bytes, so roughly 31,000 keys are built. A file this large
    // takes long enough to parse for the threads' loads to overlap.
    for (int key = 0; text.size() < 8'000'000; ++key) {
        // The last key is remembered because the version line is appended to the end of the text
        // and so belongs to that section.
        lastKey = "SOFTWARE\\Filler\\Key" + std::to_string(key);
        text += "\n[HKEY_LOCAL_MACHINE\\" + lastKey + "]\n\"Value\"=\"" + std::string(200, 'x') + "\"\n";
    }
    constexpr int kThreads = 8;
    for (const char* version : {"1", "22"}) {  // sizes differ, whatever the clock's grain
        TempRegistry::Write(temp.machineFile(), text + "\"version\"=\"" + version + "\"\n");
        // Each thread fills only its own element, so no lock is needed, and the joins make the
        // results visible here. Holding the pointers keeps every copy alive, so two separate
        // copies could not have the same address.
        std::vector<std::shared_ptr<const RegistryFile>> seen(kThreads);
        // No thread loads until all eight have started, so they meet the new file together instead
        // of one finding it already loaded by another.
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                seen[i] = registry_files::Load(temp.machineFile()).file;
            });
        }
        for (auto& thread : threads) thread.join();
        for (int i = 1; i < kThreads; ++i)
            EXPECT_EQ(seen[i], seen[0]) << "version " << version << ", thread " << i;
        // Eight null pointers would also compare equal, so the check above means something only
        // together with this one.
        ASSERT_TRUE(seen[0]);
        EXPECT_EQ(GetTextValue(RegistryRoot::LocalMachine, lastKey, "version"), version);
    }
}

// A rewrite killed half way leaves its temporary file beside the registry
// file; the next rewrite removes it (see AtomicFile).
TEST(RegistryTest, WhatAKilledRewriteLeftIsRemovedByTheNext) {
    TempRegistry temp;
    ASSERT_EQ(SetTextValue(RegistryRoot::LocalMachine, "SOFTWARE\\Q", "v", "1"), kRegistrySuccess);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // The child kills itself with SIGKILL while this object is still alive, so neither its
        // destructor nor an exit handler can clean up the half-written file.
        AtomicFile half(temp.machineFile().string());
        (void)half.Write("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Q]\n\"v\"=\"ha");
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    const std::string left = AtomicFile::TemporaryName(temp.machineFile().string(), 0);
    // The leftover must really be there first, or its absence after the next write would prove
    // nothing.
    ASSERT_TRUE(std::filesystem::exists(left));
    ASSERT_EQ(SetTextValue(RegistryRoot::LocalMachine, "SOFTWARE\\Q", "v", "2"), kRegistrySuccess);
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_EQ(GetTextValue(RegistryRoot::LocalMachine, "SOFTWARE\\Q", "v"), "2");
}

// With neither registry variable set, the machine roots share one fixed path. The user file
// follows XDG_CONFIG_HOME and, without that, falls back to .config below HOME.
TEST(RegistryTest, DefaultPathsFollowTheEnvironment) {
    TempRegistry temp;
    ::unsetenv("TALLYLEAF_REGISTRY");
    ::unsetenv("TALLYLEAF_USER_REGISTRY");
    EXPECT_EQ(RegistryFilePath(RegistryRoot::LocalMachine), "/etc/tallyleaf/registry.reg");
    EXPECT_EQ(RegistryFilePath(RegistryRoot::ClassesRoot), "/etc/tallyleaf/registry.reg");
    std::optional<std::string> xdg, home;
    // The values are copied because a later setenv or unsetenv may invalidate what getenv
    // returned. An empty optional records that a variable was not set, which differs from being
    // set to nothing.
    if (const char* v = ::getenv("XDG_CONFIG_HOME")) xdg = v;
    if (const char* v = ::getenv("HOME")) home = v;
    ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
    EXPECT_EQ(RegistryFilePath(RegistryRoot::CurrentUser), "/xdg/tallyleaf/user.reg");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(RegistryFilePath(RegistryRoot::CurrentUser), "/home/someone/.config/tallyleaf/user.reg");
    // The environment belongs to the whole process, so later tests would otherwise see the
    // invented folders. The checks above use EXPECT, which carries on after a failure, so this is
    // reached even then.
    xdg ? (void)::setenv("XDG_CONFIG_HOME", xdg->c_str(), 1) : (void)::unsetenv("XDG_CONFIG_HOME");
    home ? (void)::setenv("HOME", home->c_str(), 1) : (void)::unsetenv("HOME");
}

}  // namespace
}  // namespace tallyleaf::platform
