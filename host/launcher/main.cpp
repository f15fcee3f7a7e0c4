// tallyleaf: the program. A print goes to the print service that was warmed
// up in this environment, when one runs (tallyleaf serve); every other
// command, and a print no service takes, runs in this process through the
// host library. That library is loaded only then, so a print the service
// runs never pays for loading the fifty-odd libraries printing needs.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "host/service/service_client.h"
#if TALLYLEAF_HOST_LINKED
#include "host/host_main.h"
#endif

namespace {

using HostMain = int (*)(int, char**);

HostMain LoadHost() {
#if TALLYLEAF_HOST_LINKED
    return &tallyleaf_host_main;
#else
    // Found through the program's run path: beside it in the build tree,
    // in the component folder when installed.
    void* library = ::dlopen("libtallyleaf-host.so", RTLD_NOW | RTLD_GLOBAL);
    void* entry = library ? ::dlsym(library, "tallyleaf_host_main") : nullptr;
    if (!entry) {
        std::fprintf(
            stderr,
            "tallyleaf: the command's library libtallyleaf-host.so cannot be loaded (%s). It belongs "
            "in the folder of tallyleaf's other libraries; reinstall the package, or run the program "
            "from the tree it was built in.\n",
            ::dlerror());
        return nullptr;
    }
    return reinterpret_cast<HostMain>(entry);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "print") == 0)
        if (const auto status = tallyleaf::host::service::PrintThroughService(argc, argv)) return *status;
    const HostMain host = LoadHost();
    return host ? host(argc, argv) : 1;
}
