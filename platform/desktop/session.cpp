// OpenSession, the GLib pump of the message loop, and modal loops.
#include "platform/desktop/session.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/desktop.h"

namespace tallyleaf::platform::desktop {
namespace {

struct Session {
    std::mutex mutex;
    std::optional<std::thread::id> owner;
    bool opened = false;
    std::string failure;
};

Session& TheSession() {
    static Session session;
    return session;
}

// Handles what is pending now. Bounded, so a source that is always ready
// (an animation) cannot keep the caller from looking at its clock.
void DispatchPending() {
    for (int i = 0; i < 200 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
}

// Sleeps in GLib's poll for at most `seconds`: one iteration that blocks
// until an event source is ready or a timer of our own fires.
void WaitForEvents(double seconds) {
    if (seconds <= 0) {
        DispatchPending();
        return;
    }
    GSource* timer = g_timeout_source_new(static_cast<guint>(seconds * 1000 + 0.5));
    g_source_set_callback(
        timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timer, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
}

}  // namespace

bool OpenSession(std::string& why) {
    Session& session = TheSession();
    std::lock_guard lock(session.mutex);
    if (!session.owner) {
        session.owner = std::this_thread::get_id();
        // The host chose the locale its numbers and dates are shown in.
        gtk_disable_setlocale();
        session.opened = gtk_init_check();
        if (!session.opened)
            session.failure = "GTK cannot open the display (" + DesktopDisplayNames() +
                              "): check that the display server runs and lets this user connect";
    }
    if (*session.owner != std::this_thread::get_id()) {
        why = "the desktop is in use by another thread of this program";
        return false;
    }
    if (!session.opened) why = session.failure;
    return session.opened;
}

GtkWindow* ActiveWindow() {
    GListModel* windows = gtk_window_get_toplevels();
    GtkWindow* last = nullptr;
    for (guint i = 0, n = g_list_model_get_n_items(windows); i < n; ++i) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(windows, i));
        const bool visible = gtk_widget_get_visible(GTK_WIDGET(window));
        const bool active = gtk_window_is_active(window);
        g_object_unref(window);  // the list keeps its own reference
        if (!visible) continue;
        if (active) return window;
        last = window;
    }
    return last;
}

EventPump::EventPump()
    : source_(std::make_unique<MessageSource>([] { DispatchPending(); },
                                              [](double seconds) { WaitForEvents(seconds); })) {}

EventPump::~EventPump() = default;

void RunUntil(const std::function<bool()>& done) {
    while (!done()) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace tallyleaf::platform::desktop
