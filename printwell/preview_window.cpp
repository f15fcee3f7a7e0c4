// OpenPreviewWindow: the window library loaded from the engine's own folder
// on first use, and kept (GTK cannot be unloaded).
#include "printwell/preview_window.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/module_folder.h"

namespace printwell {
namespace {

// An object surely inside this library: its address names the file.
const char libraryAnchor = 0;

OpenPreviewWindowEntry LoadEntry(std::string& why) {
    static std::mutex mutex;
    static bool tried = false;
    static OpenPreviewWindowEntry entry = nullptr;
    static std::string failure;
    std::lock_guard lock(mutex);
    if (!tried) {
        tried = true;
        const std::string path =
            tallyleaf::platform::ModuleFolder(&libraryAnchor) + "/" + kPreviewWindowLibrary;
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (handle) entry = reinterpret_cast<OpenPreviewWindowEntry>(::dlsym(handle, kPreviewWindowEntry));
        if (!entry) {
            const char* error = ::dlerror();
            failure = "the preview window's library cannot be loaded (" + std::string(error ? error : path) +
                      "); install it beside libprintwell.so";
        }
    }
    if (!entry) why = failure;
    return entry;
}

}  // namespace

std::unique_ptr<PreviewWindow> OpenPreviewWindow(PreviewWindowRequest request, std::string& why) {
    OpenPreviewWindowEntry entry = LoadEntry(why);
    if (!entry) return nullptr;
    std::unique_ptr<PreviewWindow> window;
    if (!entry(request, window, why)) return nullptr;
    return window;
}

}  // namespace printwell
