// tallyleaf register / unregister: calls a server library's
// DllRegisterServer or DllUnregisterServer, as regsvr32 does on Windows, and
// shows which classes now point at the library (or no longer do).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "host/commands.h"
#include "platform/activation.h"
#include "platform/error.h"
#include "platform/registry.h"

namespace tallyleaf::host {

namespace {

using platform::RegistryRoot;

// One class registration that names a library as its server.
struct ClassEntry {
    std::string progId;
    std::string clsid;
    std::string file;  // the registry file that holds it
    // Compares the file too, so the same class registered in both registry files counts as two
    // entries. Run relies on this to see which of them an unregistration removed.
    friend bool operator==(const ClassEntry&, const ClassEntry&) = default;
};

// Resolves symbolic links and dots so that two spellings of one path compare equal. The file need
// not exist, since a registration may outlive its library; on an error the path comes back as
// given.
std::string Canonical(const std::string& path) {
    std::error_code error;
    auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    return error ? path : canonical.string();
}

// The classes in both registry files whose server is `library`.
std::vector<ClassEntry> ClassesServedBy(const std::string& library) {
    struct Store {
        RegistryRoot root;
        std::string prefix;
    };
    // The per-user classes lie below a key of their own, while ClassesRoot is already the root of
    // the classes; the prefix lets one loop read both.
    const Store stores[] = {{RegistryRoot::CurrentUser, "Software\\Classes\\"},
                            {RegistryRoot::ClassesRoot, ""}};
    std::vector<ClassEntry> entries;
    for (const auto& store : stores) {
        platform::RegistryKey key;
        std::vector<std::string> names;
        if (platform::OpenKey(store.root, store.prefix, platform::kKeyRead, key) !=
                platform::kRegistrySuccess ||
            platform::EnumerateSubKeys(key, names) != platform::kRegistrySuccess) {
            // A root that cannot be opened or listed simply adds no classes, and the other one is
            // still searched.
            continue;
        }
        for (const auto& name : names) {
            auto clsid = platform::GetTextValue(store.root, store.prefix + name + "\\CLSID", "");
            // Every subkey is tried as a class name; one without a CLSID is something else and is
            // passed over.
            if (!clsid) continue;
            auto server = platform::GetTextValue(store.root,
                                                 store.prefix + "CLSID\\" + *clsid + "\\InprocServer32", "");
            // Only the registered path is made canonical here, so `library` is expected to be in
            // that form already.
            if (server && Canonical(*server) == library) {
                entries.push_back({name, *clsid, platform::RegistryFilePath(store.root)});
            }
        }
    }
    return entries;
}

std::string HresultText(platform::HRESULT result) {
    // Ten characters and the terminator are needed. The cast below prints a negative result as its
    // bit pattern: -2147467259 becomes 0x80004005.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

// Registers (or unregisters) each library; false when any failed.
bool Run(const std::vector<std::string>& libraries, bool registering) {
    const char* command = registering ? "register" : "unregister";
    // One failure does not end the loop: the remaining libraries still get their turn, and the
    // failure only shows in the result.
    bool allDone = true;
    for (const auto& given : libraries) {
        // An absolute path, so the library records where it really lies.
        std::string library = std::filesystem::exists(given) ? Canonical(given) : given;
        try {
            // Has to be read before the call, because a successful unregistration removes the very
            // entries that are to be listed.
            auto before = ClassesServedBy(library);
            platform::HRESULT result =
                registering ? platform::CallRegisterServer(library) : platform::CallUnregisterServer(library);
            // Only negative results are failures; a positive one is a success with extra
            // information and counts as done.
            if (result < 0) {
                std::cerr << "tallyleaf " << command << ": " << library << ": the library's "
                          << (registering ? "DllRegisterServer" : "DllUnregisterServer") << " failed ("
                          << HresultText(result)
                          << "). If a registry file cannot be written, point TALLYLEAF_REGISTRY or "
                             "TALLYLEAF_USER_REGISTRY at files you may write.\n";
                allDone = false;
                continue;
            }
            auto after = ClassesServedBy(library);
            std::cout << (registering ? "Registered " : "Unregistered ") << library << "\n";
            // After registering, this lists each class that now points at the library, including
            // those that did before. After unregistering, it goes through the earlier entries and
            // prints those that are gone: with two before and one left, one line appears.
            for (const auto& entry : registering ? after : before) {
                bool listed = std::find(after.begin(), after.end(), entry) != after.end();
                if (registering || !listed) {
                    std::cout << "  " << entry.progId << " " << entry.clsid << " in " << entry.file << "\n";
                }
            }
        } catch (const platform::Error& e) {
            // An exception counts against this library alone, and the loop goes on with the next.
            std::cerr << "tallyleaf " << command << ": " << e.description() << "\n";
            allDone = false;
        }
    }
    return allDone;
}

void AddOne(CLI::App& app, int& exitCode, bool registering) {
    const char* name = registering ? "register" : "unregister";
    auto* command = app.add_subcommand(
        name, registering ? "Register the classes of server libraries (calls their DllRegisterServer)."
                          : "Remove the registration of server libraries (calls their DllUnregisterServer).");
    command->footer(
        registering
            ? "Classes go into the machine-wide registry file (TALLYLEAF_REGISTRY, default\n"
              "/etc/tallyleaf/registry.reg); when it cannot be written, into the per-user file\n"
              "(TALLYLEAF_USER_REGISTRY, default ~/.config/tallyleaf/user.reg).\n\n"
              "Examples:\n"
              "  tallyleaf register build/bin/libprintwell.so\n"
              "  TALLYLEAF_REGISTRY=$PWD/test.reg tallyleaf register libtallyleaf.so libprintwell.so"
            : "Examples:\n"
              "  tallyleaf unregister build/bin/libprintwell.so\n"
              "  TALLYLEAF_REGISTRY=$PWD/test.reg tallyleaf unregister libtallyleaf.so libprintwell.so");
    // Shared with the callback, which runs during the parse, after this function has returned.
    auto libraries = std::make_shared<std::vector<std::string>>();
    command->add_option("LIBRARY", *libraries, "Path of a server library (.so)")->required();
    command->callback([libraries, registering, &exitCode] {
        // Written only on failure; after a success the caller's initial value stands, so it has to
        // start as the status for success.
        if (!Run(*libraries, registering)) exitCode = 1;
    });
}

}  // namespace

void AddRegisterCommands(CLI::App& app, int& exitCode) {
    AddOne(app, exitCode, true);
    AddOne(app, exitCode, false);
}

}  // namespace tallyleaf::host
