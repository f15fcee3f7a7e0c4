// The preview window on the desktop, as the engine sees it. The window lives
// in libprintwell-preview.so (printwell/window/), which links GTK 4; the
// engine loads that library with dlopen only when a window is to open
// (OpenPreviewWindow, through printwell/output_libraries.h), so a report that goes to a PDF file, a printer,
// a trace or an e-mail maps none of GTK. The window knows nothing of definitions or the page model: it asks
// the document to draw a page onto a cairo context, the same drawing the PDF is made with.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "printwell/printer_output.h"

typedef struct _cairo cairo_t;

namespace printwell {

// What the window shows: the pages of one finished report.
struct PreviewDocument {
    std::string title;  // the report's name
    double pageWidthPoints = 0;
    double pageHeightPoints = 0;
    std::size_t pageCount = 0;
    // Draws page `index` in points, its top-left corner at the origin, onto
    // a context the window has cleared to white and scaled to its pixels.
    std::function<void(cairo_t* cr, std::size_t index)> drawPage;
    // Writes the shown report into a PDF file; throws platform::Error.
    std::function<void(const std::string& path)> writePdf;
};

// The printer and the job options chosen in the print dialog.
struct PrintRequest {
    std::string queue;
    PrintOptions options;
};

struct PreviewWindowActions {
    // The print dialog was confirmed for a printer. Returns once the print
    // is done; throws platform::Error when it failed (the window shows it).
    std::function<void(const PrintRequest&)> print;
    // The window has been closed (by the user or by Close).
    std::function<void()> closed;
};

// What a test or a benchmark can see of an open window.
struct PreviewWindowState {
    bool open = false;
    std::size_t currentPage = 0;  // from 0
    std::size_t pageCount = 0;
    double zoomPercent = 0;       // 100 is the page at its real size
    int scaleFactor = 1;          // device pixels per window pixel
    bool pageShown = false;       // a frame with a page in it has been painted
    std::size_t tilesDrawn = 0;   // page pieces drawn since the window opened
    std::size_t pagesDrawn = 0;   // distinct pages drawn at least once
    std::size_t cachedBytes = 0;  // drawn pieces kept for the next frames
    std::string status;           // the status bar's text
};

class PreviewWindow {
public:
    virtual ~PreviewWindow() = default;
    virtual bool IsOpen() const = 0;
    // Shows another report in the open window (a rerun that previews).
    virtual void Show(PreviewDocument document) = 0;
    // The status bar's text: what became of a print.
    virtual void SetStatus(const std::string& status) = 0;
    // Closes the window; the closed action runs.
    virtual void Close() = 0;
    virtual PreviewWindowState State() const = 0;
};

struct PreviewWindowRequest {
    PreviewDocument document;
    PreviewWindowActions actions;
    std::string printerQueue;  // the printer the print dialog offers first ("" = CUPS's default)
};

// Opens a window on the desktop, on the calling thread. Null, with the
// reason in `why` (a sentence without its full stop), when the window
// library cannot be loaded or the display cannot be opened.
std::unique_ptr<PreviewWindow> OpenPreviewWindow(PreviewWindowRequest request, std::string& why);

}  // namespace printwell
