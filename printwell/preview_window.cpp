// OpenPreviewWindow through the window library, loaded on first use.
#include "printwell/preview_window.h"

#include "printwell/output_libraries.h"

namespace printwell {

std::unique_ptr<PreviewWindow> OpenPreviewWindow(PreviewWindowRequest request, std::string& why) {
    const PreviewWindowFunctions* library = PreviewWindowLibrary(why);
    if (!library) return nullptr;
    std::unique_ptr<PreviewWindow> window;
    if (!library->open(request, window, why)) return nullptr;
    return window;
}

}  // namespace printwell
