// MailLibrary, PrinterLibrary, PreviewWindowLibrary and PictureLibrary: dlopen from the shipped folder
// (beside libprintwell.so), once per process. The libraries stay loaded (GMime, libcurl and libcups keep
// process-wide state that cannot be torn down safely).
#include "printwell/output_libraries.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <mutex>

#include "platform/shipped_folder.h"
#include "printwell/errors.h"

namespace printwell {
namespace {

// The table the library `file` gives through its function `entry`; null
// with `why` set when the library or the function cannot be found. A
// library that was found is kept; one that was not is looked for again
// next time (it may have been installed meanwhile).
template <typename Table>
const Table* Load(const char* file, const char* entry, std::string& why) {
    static std::mutex mutex;
    static const Table* loaded = nullptr;
    std::lock_guard lock(mutex);
    if (loaded) return loaded;
    const std::string path = tallyleaf::platform::ShippedFolder() + "/" + file;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle) {
        using Entry = const Table* (*)();
        if (auto function = reinterpret_cast<Entry>(::dlsym(handle, entry))) loaded = function();
    }
    if (!loaded) {
        const char* error = ::dlerror();
        why = error ? error : path + " has no " + entry;
    }
    return loaded;
}

}  // namespace

const MailFunctions& MailLibrary() {
    std::string why;
    const MailFunctions* functions = Load<MailFunctions>(kMailLibraryFile, kMailLibraryEntry, why);
    if (!functions)
        Raise(errors::kEmailFailed,
              fmt::format("E-mail cannot be sent: the engine's e-mail library {} cannot be loaded ({}); "
                          "nothing was sent. Install it beside libprintwell.so.",
                          kMailLibraryFile, why));
    return *functions;
}

const PrinterFunctions& PrinterLibrary() {
    std::string why;
    const PrinterFunctions* functions =
        Load<PrinterFunctions>(kPrinterLibraryFile, kPrinterLibraryEntry, why);
    if (!functions)
        Raise(errors::kPrintFailed,
              fmt::format("Cannot print: the engine's printing library {} cannot be loaded ({}). Install it "
                          "beside libprintwell.so, then print again.",
                          kPrinterLibraryFile, why));
    return *functions;
}

const PreviewWindowFunctions* PreviewWindowLibrary(std::string& why) {
    std::string failure;
    const PreviewWindowFunctions* functions =
        Load<PreviewWindowFunctions>(kPreviewWindowLibraryFile, kPreviewWindowLibraryEntry, failure);
    if (!functions)
        why = "the preview window's library " + std::string(kPreviewWindowLibraryFile) +
              " cannot be loaded (" + failure + "); install it beside libprintwell.so";
    return functions;
}

const PictureFunctions* PictureLibrary(std::string& why) {
    std::string failure;
    const PictureFunctions* functions =
        Load<PictureFunctions>(kPictureLibraryFile, kPictureLibraryEntry, failure);
    if (!functions)
        why = "the engine's picture library " + std::string(kPictureLibraryFile) + " cannot be loaded (" +
              failure + "); install it beside libprintwell.so";
    return functions;
}

}  // namespace printwell
