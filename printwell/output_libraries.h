// The outputs that need large libraries of their own live in libraries of
// the engine's own: e-mail (GMime, and libcurl with its TLS, LDAP and
// Kerberos stack) in libprintwell-mail.so, printing (libcups, with GnuTLS,
// Avahi and D-Bus) in libprintwell-printer.so, the preview window (GTK 4)
// in libprintwell-preview.so. The engine loads one from
// the shipped folder (beside libprintwell.so) only when a report goes out that way, so a report written
// to a PDF file or a trace maps none of them: they are most of the
// libraries the engine would otherwise load, and of its start-up time.
// Decoding pictures (gdk-pixbuf with its image libraries, and openjpeg)
// likewise lives in libprintwell-pictures.so, loaded only for a picture the
// cache folder does not hold yet. This header is the interface between the
// engine and those libraries.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "printwell/mail.h"
#include "printwell/preview_window.h"
#include "printwell/printer_output.h"

namespace printwell {

struct MailFunctions {
    std::string (*checkAddress)(const std::string& text, const char* role, const std::string& list);
    std::string (*composeMessage)(const Mail& mail, bool crlf);
    void (*sendBySmtp)(const Mail& mail, const MailSettings& settings);
    std::string (*writeToOutbox)(const Mail& mail, const std::string& folder, const std::string& baseName);
    void (*sendBySendmail)(const Mail& mail, const MailSettings& settings);
};

struct PrinterFunctions {
    PrintedJob (*printPdf)(const std::string& pdf, const std::string& queue, const std::string& title,
                           const PrintOptions& options);
};

struct PreviewWindowFunctions {
    // Opens a window on the calling thread; false with the reason in `why`
    // when the display cannot be opened.
    bool (*open)(PreviewWindowRequest& request, std::unique_ptr<PreviewWindow>& window, std::string& why);
};

// picture.h and picture_file.h; named here without their headers (cairo's
// and gdk-pixbuf's), which the output libraries do not build with.
struct CodedPicture;
struct PixelSize;

struct PictureFunctions {
    // DecodeAndCode (pictures/picture_decoding.h).
    std::optional<CodedPicture> (*decodeAndCode)(std::string_view contents, PixelSize most,
                                                 std::string& problem);
};

// Each library's file and the C function it exports, which gives its table.
inline constexpr const char* kMailLibraryFile = "libprintwell-mail.so";
inline constexpr const char* kMailLibraryEntry = "PrintwellMailFunctions";
using MailLibraryEntry = const MailFunctions* (*)();
inline constexpr const char* kPrinterLibraryFile = "libprintwell-printer.so";
inline constexpr const char* kPrinterLibraryEntry = "PrintwellPrinterFunctions";
using PrinterLibraryEntry = const PrinterFunctions* (*)();
inline constexpr const char* kPreviewWindowLibraryFile = "libprintwell-preview.so";
inline constexpr const char* kPreviewWindowLibraryEntry = "PrintwellPreviewWindowFunctions";
using PreviewWindowLibraryEntry = const PreviewWindowFunctions* (*)();
inline constexpr const char* kPictureLibraryFile = "libprintwell-pictures.so";
inline constexpr const char* kPictureLibraryEntry = "PrintwellPictureFunctions";
using PictureLibraryEntry = const PictureFunctions* (*)();

// The library's functions, loaded on first use and kept for the life of
// the process. Throw platform::Error kEmailFailed (kPrintFailed) naming the
// file and why it could not be loaded.
const MailFunctions& MailLibrary();
const PrinterFunctions& PrinterLibrary();
// The window library's functions, or null with the reason in `why`: a
// preview that finds no window falls back to the terminal or a PDF.
const PreviewWindowFunctions* PreviewWindowLibrary(std::string& why);
// The picture library's functions, or null with the reason in `why`: the
// picture is then not shown, as one that cannot be read.
const PictureFunctions* PictureLibrary(std::string& why);

}  // namespace printwell
