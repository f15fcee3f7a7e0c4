// The one PDF of a whole batch (--all-tenants --output pdf:FILE). The
// workers lay their tenants' statements out in parallel and hand the pages
// over; one thread of its own draws them into the engine's document
// ("Printwell.Document") in the order the tenants are listed, each
// statement on new pages with its own page numbers and a bookmark with the
// tenant's code and name. Only a few statements wait to be drawn at any
// time (OrderedHandOff's window), so memory does not grow with the number
// of tenants. The file is named only when every tenant's turn came and at
// least one statement is in it; otherwise no file appears and one that had
// the name is left as it was.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engines/report_document.h"
#include "host/ordered_hand_off.h"
#include "platform/report_destination.h"
#include "platform/report_pages.h"

namespace tallyleaf::host {

class BatchDocument {
public:
    // Opens the file `path` for `count` tenants' statements of the report
    // `title` on the document's thread, with room for `window` statements
    // waiting to be drawn. Throws platform::Error when it cannot be opened
    // (a setting is wrong, its folder cannot take it).
    BatchDocument(std::string path, const std::string& title, std::size_t count, std::size_t window);
    // Leaves no file when Finish has not committed it.
    ~BatchDocument();
    BatchDocument(const BatchDocument&) = delete;
    BatchDocument& operator=(const BatchDocument&) = delete;

    // Waits until tenant `index` may be printed. False once the document
    // has failed: no more tenants are to be printed.
    bool WaitForRoom(std::size_t index) { return handOff_.WaitForRoom(index); }

    // Whether tenant `index` may be printed now, without waiting.
    bool HasRoom(std::size_t index) const { return handOff_.HasRoom(index); }

    // Holds the document's thread between two statements for as long as the
    // lock is held, so that a process may be forked with no lock of the
    // drawing libraries taken by it.
    std::unique_lock<std::mutex> Quiet() { return std::unique_lock(drawing_); }

    // Hands over tenant `index`'s pages, null when it printed none (it was
    // refused or failed); `recipient` names its bookmark.
    void Hand(std::size_t index, std::shared_ptr<platform::ReportPages> pages,
              const platform::ReportRecipient& recipient);

    // Whether the document has failed (see Finish).
    bool Failed() const;

    struct Result {
        bool written = false;  // the file has its name
        std::size_t statements = 0, pages = 0;
        // Why it has not (empty when it has); `failed` when the document
        // itself failed (an error), rather than having too few statements.
        std::string why;
        bool failed = false;
    };
    // After the last Hand: draws what is left and names the file if every
    // tenant was handed over. Once.
    Result Finish();

private:
    struct Statement {
        std::shared_ptr<platform::ReportPages> pages;
        std::string bookmark;
    };
    // On the document's thread, until the hand-off is closed or abandoned.
    void Draw(engines::ReportDocument& document);

    const std::string path_;
    const std::size_t count_;
    OrderedHandOff<Statement> handOff_;
    std::mutex drawing_;  // held while the thread draws or writes
    mutable std::mutex mutex_;
    Result result_;       // (under mutex_ until the thread ends)
    std::thread thread_;  // last: it uses all of the above
};

// The bookmark of a tenant's statement: "SMITH01 Ann Smith" (the code alone
// without a name).
std::string BookmarkOf(const platform::ReportRecipient& recipient);

}  // namespace tallyleaf::host
