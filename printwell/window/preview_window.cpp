// The preview window: a toolbar (print, save as PDF, page navigation with a
// page entry, zoom), the pages (PageView) and a status bar. Print opens
// GTK's print dialog, whose printers come from CUPS; confirming it hands
// the chosen printer and options to the engine, which raises
// PrintToPrinterButton and so has the report run again to that printer
// inside the component's wait. Closing the window, however it is closed,
// finishes the report. The window's events are dispatched by the message
// loop of the thread that opened it (EventPump), the loop the component's
// Pause runs. Exported unmangled for OpenPreviewWindow, which loads this
// library with dlopen.
#include "printwell/preview_window.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/desktop/session.h"
#include "platform/error.h"
#include "printwell/output_libraries.h"
#include "printwell/window/page_view.h"
#include "printwell/window/print_options.h"

namespace printwell::window {
namespace {

using tallyleaf::platform::desktop::EventPump;

// Deleter for references this code owns. Borrowed pointers, such as the selected printer in
// PrintDialogAnswered, must not be put into an Owned. A unique_ptr does not call its deleter on
// null.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, GObjectUnref>;

// For strings that GLib allocates and the caller must free, such as the file names from
// g_filename_from_uri and g_file_get_path.
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GString = std::unique_ptr<char, GFree>;

constexpr int kSpacing = 6;

// Declared ahead so that a button's action can be a plain function pointer: AddButton stores it in
// the button's object data, which holds one pointer, so the lambdas given to it cannot capture
// anything.
class Window;
using WindowAction = void (*)(Window&);

// Lives in two stages. While window_ is set, the widgets exist and the engine's calls act on them.
// Once GTK has destroyed the window, Destroyed clears window_, and the object stays usable: State
// answers from a saved copy and the other calls leave the widgets alone. The widget pointers below
// are not cleared, so a method that uses them must check window_ first.
class Window final : public PreviewWindow {
public:
    explicit Window(PreviewWindowRequest request);
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool IsOpen() const override { return window_ != nullptr; }
    void Show(PreviewDocument document) override;
    void SetStatus(const std::string& status) override;
    void Close() override;
    PreviewWindowState State() const override;

private:
    using Action = WindowAction;

    void Build();
    void SetDefaultSize();
    GtkWidget* AddButton(GtkWidget* bar, const char* icon, const char* label, const char* tooltip,
                         Action action);
    void AddShortcuts();
    void Update();
    void GoToEnteredPage();
    bool EntryHasFocus() const;
    void Later(std::function<void(Window&)> work);

    void OpenPrintDialog();
    void PrintDialogAnswered(int response);
    void RunPrint(const PrintRequest& request);
    void OpenSaveDialog();
    void SaveDialogAnswered(int response);
    void SaveTo(const std::string& path);
    void Destroyed();

    PageView& View() const { return PageView::Of(view_); }

    std::shared_ptr<const PreviewDocument> document_;
    PreviewWindowActions actions_;
    // Preselected the first time the print dialog opens; after a confirmed dialog, printSettings_
    // holds the user's own choice.
    std::string printerQueue_;
    GtkWindow* window_ = nullptr;  // GTK owns it while it is open
    GtkWidget* view_ = nullptr;
    Owned<GtkWidget> viewHold_;
    GtkWidget* pageEntry_ = nullptr;
    GtkWidget* pageCount_ = nullptr;
    GtkWidget* zoomLabel_ = nullptr;
    GtkWidget* status_ = nullptr;
    GtkWidget* printButton_ = nullptr;
    GtkWidget* firstButton_ = nullptr;
    GtkWidget* previousButton_ = nullptr;
    GtkWidget* nextButton_ = nullptr;
    GtkWidget* lastButton_ = nullptr;
    GtkWidget* printDialog_ = nullptr;  // while open; destroyed with the window
    // Unlike the print dialog, this one is held by a reference of our own, so it has to be
    // destroyed and released explicitly.
    Owned<GtkFileChooserNative> saveDialog_;
    Owned<GtkPrintSettings> printSettings_;  // what the last print dialog chose
    // Set while RunPrint is inside the engine's print call. The window keeps taking events then,
    // so a second print can be asked for before the first has returned.
    bool printing_ = false;
    // Kept beside the label so that State can report the text without reading a widget.
    std::string statusText_;
    double scrollZoom_ = 0;  // Ctrl+wheel steps not yet taken
    double pointerX_ = 0, pointerY_ = 0;
    // What State returns once the window is gone; Destroyed fills it in.
    PreviewWindowState closedState_;
    // Exists while the window is open: made after Build, dropped by Destroyed.
    std::unique_ptr<EventPump> pump_;
    // Work deferred to the main loop holds this weakly: it is dropped once
    // the window object has gone.
    std::shared_ptr<Window*> self_;
};

// self_ is made before Build runs, so a handler connected there can already defer work with Later.
Window::Window(PreviewWindowRequest request)
    : document_(std::make_shared<const PreviewDocument>(std::move(request.document))),
      actions_(std::move(request.actions)),
      printerQueue_(std::move(request.printerQueue)),
      self_(std::make_shared<Window*>(this)) {
    Build();
    pump_ = std::make_unique<EventPump>();
}

Window::~Window() {
    // First of all, so that work still waiting in the main loop finds its weak pointer expired and
    // does not touch this object.
    self_.reset();
    if (saveDialog_) {
        // The handlers carry a bare pointer to this object. They go before the dialog is
        // destroyed, so that taking it down cannot call back into a window that is half destroyed.
        g_signal_handlers_disconnect_by_data(saveDialog_.get(), this);
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(saveDialog_.get()));
    }
    if (printDialog_) {
        g_signal_handlers_disconnect_by_data(printDialog_, this);
        gtk_window_destroy(GTK_WINDOW(printDialog_));
    }
    if (window_) {
        // Going away with the engine object: nobody waits for the close.
        g_signal_handlers_disconnect_by_data(window_, this);
        // The view may live a little longer than the window, through viewHold_; without its
        // callback, a change during the teardown does not run Update.
        View().OnChanged({});
        gtk_window_destroy(window_);
        window_ = nullptr;
    }
}

// Runs `work` from an idle callback, after the signal handler that asked for it has returned. The
// window may have been closed by then while the object still exists, so work that needs widgets
// must check window_ itself.
void Window::Later(std::function<void(Window&)> work) {
    struct Deferred {
        std::weak_ptr<Window*> window;
        std::function<void(Window&)> work;
    };
    auto deferred = std::make_unique<Deferred>(Deferred{self_, std::move(work)});
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            auto& deferred = *static_cast<Deferred*>(data);
            // The lock fails once the destructor has reset self_, and the work is dropped.
            if (auto window = deferred.window.lock()) deferred.work(**window);
            return G_SOURCE_REMOVE;
        },
        deferred.release(), [](gpointer data) { delete static_cast<Deferred*>(data); });
}

// A toolbar button: an icon, a label, or both (the label's underlined
// letter with Alt presses it), that runs `action` when clicked.
GtkWidget* Window::AddButton(GtkWidget* bar, const char* icon, const char* label, const char* tooltip,
                             Action action) {
    GtkWidget* button = gtk_button_new();
    if (icon && label) {
        GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kSpacing);
        gtk_box_append(GTK_BOX(content), gtk_image_new_from_icon_name(icon));
        GtkWidget* text = gtk_label_new_with_mnemonic(label);
        // The letter belongs to the label inside the box, not to the button, so the label has to
        // be told which widget to press.
        gtk_label_set_mnemonic_widget(GTK_LABEL(text), button);
        gtk_box_append(GTK_BOX(content), text);
        gtk_button_set_child(GTK_BUTTON(button), content);
    } else if (icon) {
        gtk_button_set_icon_name(GTK_BUTTON(button), icon);
    } else {
        gtk_button_set_label(GTK_BUTTON(button), label);
    }
    gtk_widget_set_tooltip_text(button, tooltip);
    // A click leaves the keyboard where it was, so the arrow keys go on scrolling the pages after
    // a toolbar button was used.
    gtk_widget_set_focus_on_click(button, FALSE);
    // One "clicked" handler serves the whole toolbar: it reads the function back from the button
    // it was called for.
    g_object_set_data(G_OBJECT(button), "printwell-action", reinterpret_cast<gpointer>(action));
    g_signal_connect(
        button, "clicked", G_CALLBACK(+[](GtkButton* clicked, gpointer window) {
            auto run = reinterpret_cast<Action>(g_object_get_data(G_OBJECT(clicked), "printwell-action"));
            run(*static_cast<Window*>(window));
        }),
        this);
    gtk_box_append(GTK_BOX(bar), button);
    return button;
}

// Builds the widgets from the top down, then connects the controllers and the "destroy" signal,
// and shows the window last. GTK's containers take over the floating references of the widgets put
// into them, so the plain pointers kept here own nothing.
void Window::Build() {
    window_ = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(window_, (document_->title + " \u2013 Print preview").c_str());

    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kSpacing);
    for (auto margin : {gtk_widget_set_margin_start, gtk_widget_set_margin_end, gtk_widget_set_margin_top,
                        gtk_widget_set_margin_bottom})
        margin(bar, kSpacing);
    printButton_ = AddButton(bar, "document-print-symbolic", "_Print\u2026", "Print the report (Ctrl+P)",
                             [](Window& w) { w.OpenPrintDialog(); });
    AddButton(bar, "document-save-as-symbolic", "_Save as PDF\u2026",
              "Save the report as a PDF file (Ctrl+S)", [](Window& w) { w.OpenSaveDialog(); });
    gtk_box_append(GTK_BOX(bar), gtk_separator_new(GTK_ORIENTATION_VERTICAL));
    firstButton_ = AddButton(bar, "go-first-symbolic", nullptr, "First page (Home)",
                             [](Window& w) { w.View().GoToPage(0); });
    previousButton_ =
        AddButton(bar, "go-previous-symbolic", nullptr, "Previous page (Page Up)", [](Window& w) {
            // The test keeps the unsigned page number from wrapping round below page 0.
            const std::size_t page = w.View().CurrentPage();
            w.View().GoToPage(page > 0 ? page - 1 : 0);
        });
    pageEntry_ = gtk_entry_new();
    gtk_editable_set_width_chars(GTK_EDITABLE(pageEntry_), 4);
    gtk_editable_set_alignment(GTK_EDITABLE(pageEntry_), 1);
    gtk_widget_set_tooltip_text(pageEntry_, "Page shown: type a page number and press Enter");
    // Enter in the entry emits "activate"; typing alone does not move the pages.
    g_signal_connect_swapped(pageEntry_, "activate", G_CALLBACK(+[](Window* w) { w->GoToEnteredPage(); }),
                             this);
    gtk_box_append(GTK_BOX(bar), pageEntry_);
    pageCount_ = gtk_label_new("");
    gtk_box_append(GTK_BOX(bar), pageCount_);
    // On the last page this asks for one page too many, which GoToPage turns back into the last.
    nextButton_ = AddButton(bar, "go-next-symbolic", nullptr, "Next page (Page Down)",
                            [](Window& w) { w.View().GoToPage(w.View().CurrentPage() + 1); });
    lastButton_ = AddButton(bar, "go-last-symbolic", nullptr, "Last page (End)", [](Window& w) {
        // With no pages, PageCount() - 1 would wrap round to a huge number.
        w.View().GoToPage(w.View().PageCount() > 0 ? w.View().PageCount() - 1 : 0);
    });
    gtk_box_append(GTK_BOX(bar), gtk_separator_new(GTK_ORIENTATION_VERTICAL));
    AddButton(bar, "zoom-out-symbolic", nullptr, "Zoom out (Ctrl+minus)",
              [](Window& w) { w.View().StepZoom(-1); });
    zoomLabel_ = gtk_label_new("");
    gtk_label_set_width_chars(GTK_LABEL(zoomLabel_), 5);
    gtk_box_append(GTK_BOX(bar), zoomLabel_);
    AddButton(bar, "zoom-in-symbolic", nullptr, "Zoom in (Ctrl+plus)",
              [](Window& w) { w.View().StepZoom(1); });
    AddButton(bar, nullptr, "Fit width", "Fit the page's width into the window",
              [](Window& w) { w.View().SetZoom(ZoomMode::FitWidth); });
    AddButton(bar, nullptr, "Fit page", "Fit the whole page into the window",
              [](Window& w) { w.View().SetZoom(ZoomMode::FitPage); });
    AddButton(bar, nullptr, "100%", "The page at its real size (Ctrl+0)",
              [](Window& w) { w.View().SetZoom(ZoomMode::Fixed, 100); });
    GtkWidget* spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_hexpand(spacer, TRUE);
    gtk_box_append(GTK_BOX(bar), spacer);
    AddButton(bar, "window-close-symbolic", "_Close", "Close the preview (Esc)",
              [](Window& w) { w.Close(); });

    view_ = PageView::Create();
    // Held beyond the window's life: the window destroys its children
    // before it tells it is gone, and its last state is read then.
    viewHold_.reset(GTK_WIDGET(g_object_ref(view_)));
    // The callback is set after the document, so this first change is not reported; Build calls
    // Update itself once the remaining widgets exist. The view has no size yet and remembers page
    // 0 until it is allocated.
    View().SetDocument(document_);
    View().OnChanged([this] { Update(); });
    GtkWidget* scrolled = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), view_);
    gtk_widget_set_vexpand(scrolled, TRUE);

    status_ = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(status_), 0);
    gtk_label_set_ellipsize(GTK_LABEL(status_), PANGO_ELLIPSIZE_END);
    // The text can be selected and copied, but the label does not take the keyboard focus away
    // from the pages.
    gtk_label_set_selectable(GTK_LABEL(status_), TRUE);
    gtk_widget_set_focusable(status_, FALSE);
    for (auto margin : {gtk_widget_set_margin_start, gtk_widget_set_margin_end, gtk_widget_set_margin_top,
                        gtk_widget_set_margin_bottom})
        margin(status_, kSpacing);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(column), bar);
    gtk_box_append(GTK_BOX(column), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
    gtk_box_append(GTK_BOX(column), scrolled);
    gtk_box_append(GTK_BOX(column), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
    gtk_box_append(GTK_BOX(column), status_);
    gtk_window_set_child(window_, column);

    // Ctrl+wheel zooms about the pointer; the wheel alone scrolls.
    GtkEventController* motion = gtk_event_controller_motion_new();
    // The scroll signal carries no position, so the pointer's last place over the view is
    // remembered here, in the view's own coordinates, as StepZoom expects it.
    g_signal_connect(motion, "motion",
                     G_CALLBACK(+[](GtkEventControllerMotion*, double x, double y, gpointer w) {
                         static_cast<Window*>(w)->pointerX_ = x;
                         static_cast<Window*>(w)->pointerY_ = y;
                     }),
                     this);
    gtk_widget_add_controller(view_, motion);
    GtkEventController* wheel = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL);
    g_signal_connect(
        wheel, "scroll",
        G_CALLBACK(+[](GtkEventControllerScroll* controller, double, double dy, gpointer data) -> gboolean {
            auto& w = *static_cast<Window*>(data);
            const GdkModifierType state =
                gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(controller));
            // Not handled: the event goes on to the scrolled window, which scrolls.
            if (!(state & GDK_CONTROL_MASK)) return FALSE;
            // Touchpads send fractions of a step, so they are added up until a whole one is
            // reached. Three events of -0.4 give -0.4, -0.8 and -1.2; the third zooms in once and
            // leaves -0.2 for the next. An event of 2 zooms out twice.
            w.scrollZoom_ += dy;
            while (std::abs(w.scrollZoom_) >= 1) {
                const int direction = w.scrollZoom_ < 0 ? 1 : -1;
                w.scrollZoom_ += direction;
                w.View().StepZoom(direction, std::pair{w.pointerX_, w.pointerY_});
            }
            return TRUE;
        }),
        this);
    gtk_widget_add_controller(view_, wheel);

    AddShortcuts();
    // Closing by button, key, window manager or Close() ends in this signal, so the cleanup and
    // the report to the engine are done in one place.
    g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](Window* w) { w->Destroyed(); }), this);
    SetDefaultSize();
    statusText_ = document_->pageCount == 1 ? "1 page" : std::to_string(document_->pageCount) + " pages";
    gtk_label_set_text(GTK_LABEL(status_), statusText_.c_str());
    Update();
    gtk_window_present(window_);
    // The arrow keys and the space bar work at once, without a click into the pages first.
    gtk_widget_grab_focus(view_);
}

void Window::SetDefaultSize() {
    // The page's width at its real size, and most of the screen's height.
    int screenWidth = 1280, screenHeight = 1024;
    GListModel* monitors = gdk_display_get_monitors(gtk_widget_get_display(GTK_WIDGET(window_)));
    if (g_list_model_get_n_items(monitors) > 0) {
        // g_list_model_get_item returns a reference that the caller must release.
        Owned<GdkMonitor> monitor(static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0)));
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor.get(), &area);
        if (area.width > 0 && area.height > 0) {
            screenWidth = area.width;
            screenHeight = area.height;
        }
    }
    // A page 595 points wide gives 793 pixels; with two gaps of 16 and the 24 extra the window
    // becomes 849 wide, unless nine tenths of the screen is less. On a screen of 1920 by 1080 the
    // result is 849 by 972. The lower limits of 480 and 360 win over the screen's share.
    const int pageWidth = static_cast<int>(document_->pageWidthPoints * kPixelsPerPointAt100);
    const int width = std::min(pageWidth + 2 * PageGeometry::kGap + 24, screenWidth * 9 / 10);
    gtk_window_set_default_size(window_, std::max(width, 480), std::max(screenHeight * 9 / 10, 360));
}

// Two sets of keys. The shortcuts belong to the window and work wherever the focus is in it; the
// scrolling keys belong to the view and reach it when the focus is there. A handler that returns
// FALSE passes the key on.
void Window::AddShortcuts() {
    struct Shortcut {
        const char* trigger;
        GtkShortcutFunc run;
    };
    // The table is shared by all windows, so its functions capture nothing; the window reaches
    // them as the data pointer given to gtk_callback_action_new below. A bar in a trigger
    // separates alternatives.
    static const Shortcut shortcuts[] = {
        {"Page_Down|KP_Page_Down",
         [](GtkWidget*, GVariant*, gpointer w) -> gboolean {
             auto& self = *static_cast<Window*>(w);
             // Goes to the top of the next page, not one screenful down; past the last page
             // GoToPage stays on the last.
             self.View().GoToPage(self.View().CurrentPage() + 1);
             return TRUE;
         }},
        {"Page_Up|KP_Page_Up",
         [](GtkWidget*, GVariant*, gpointer w) -> gboolean {
             auto& self = *static_cast<Window*>(w);
             const std::size_t page = self.View().CurrentPage();
             self.View().GoToPage(page > 0 ? page - 1 : 0);
             return TRUE;
         }},
        {"Home|KP_Home",
         [](GtkWidget*, GVariant*, gpointer w) -> gboolean {
             auto& self = *static_cast<Window*>(w);
             if (self.EntryHasFocus()) return FALSE;  // the entry's own Home
             self.View().GoToPage(0);
             return TRUE;
         }},
        {"End|KP_End",
         [](GtkWidget*, GVariant*, gpointer w) -> gboolean {
             auto& self = *static_cast<Window*>(w);
             // As with Home: the window sees the key before the entry does, so without this test
             // End could not move the cursor in the page number.
             if (self.EntryHasFocus()) return FALSE;
             self.View().GoToPage(self.View().PageCount() > 0 ? self.View().PageCount() - 1 : 0);
             return TRUE;
         }},
        {"<Control>plus|<Control>equal|<Control>KP_Add",
         [](GtkWidget*, GVariant*, gpointer w) -> gboolean {
             static_cast<Window*>(w)->View().StepZoom(1);
             return TRUE;
         }},
        {"<Control>minus|<Control>KP_Subtract",
         [](GtkWidget*, GVariant*, gpointer w) -> gboolean {
             static_cast<Window*>(w)->View().StepZoom(-1);
             return TRUE;
         }},
        {"<Control>0|<Control>KP_0",
         [](GtkWidget*, GVariant*, gpointer w) -> gboolean {
             static_cast<Window*>(w)->View().SetZoom(ZoomMode::Fixed, 100);
             return TRUE;
         }},
        {"<Control>p",
         [](GtkWidget*, GVariant*, gpointer w) -> gboolean {
             static_cast<Window*>(w)->OpenPrintDialog();
             return TRUE;
         }},
        {"<Control>s",
         [](GtkWidget*, GVariant*, gpointer w) -> gboolean {
             static_cast<Window*>(w)->OpenSaveDialog();
             return TRUE;
         }},
        {"Escape|<Control>w",
         [](GtkWidget*, GVariant*, gpointer w) -> gboolean {
             static_cast<Window*>(w)->Close();
             return TRUE;
         }},
    };
    // In the capture phase, so the keys work wherever the focus is (the
    // scrolled window would take Page Down for a screenful).
    GtkEventController* controller = gtk_shortcut_controller_new();
    // Capture runs from the window down to the focused widget, before that widget sees the key. A
    // new shortcut here therefore also takes its key away from the page entry, unless it tests
    // EntryHasFocus.
    gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
    for (const Shortcut& shortcut : shortcuts)
        gtk_shortcut_controller_add_shortcut(
            GTK_SHORTCUT_CONTROLLER(controller),
            gtk_shortcut_new(gtk_shortcut_trigger_parse_string(shortcut.trigger),
                             gtk_callback_action_new(shortcut.run, this, nullptr)));
    gtk_widget_add_controller(GTK_WIDGET(window_), controller);

    // Arrows and the space bar scroll the pages that have the keyboard.
    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey*, guint key, guint, GdkModifierType state,
                                    gpointer data) -> gboolean {
                         PageView& view = static_cast<Window*>(data)->View();
                         // Nine tenths of the view's height, so the space bar leaves a strip of
                         // the last screen in sight: 720 pixels in a view 800 high.
                         const double screen = gtk_widget_get_height(static_cast<Window*>(data)->view_) * 0.9;
                         switch (key) {
                             case GDK_KEY_Up:
                             case GDK_KEY_KP_Up:
                                 view.ScrollBy(0, -48);
                                 return TRUE;
                             case GDK_KEY_Down:
                             case GDK_KEY_KP_Down:
                                 view.ScrollBy(0, 48);
                                 return TRUE;
                             case GDK_KEY_Left:
                             case GDK_KEY_KP_Left:
                                 view.ScrollBy(-48, 0);
                                 return TRUE;
                             case GDK_KEY_Right:
                             case GDK_KEY_KP_Right:
                                 view.ScrollBy(48, 0);
                                 return TRUE;
                             case GDK_KEY_space:
                                 // ScrollBy keeps the position within the document, so no key
                                 // needs a check for either end.
                                 view.ScrollBy(0, (state & GDK_SHIFT_MASK) ? -screen : screen);
                                 return TRUE;
                             default:
                                 return FALSE;
                         }
                     }),
                     this);
    gtk_widget_add_controller(view_, keys);
}

// The focus of a GtkEntry lies on the text widget inside it, so comparing with the entry alone
// would miss it; hence the test for an ancestor.
bool Window::EntryHasFocus() const {
    GtkWidget* focus = window_ ? gtk_root_get_focus(GTK_ROOT(window_)) : nullptr;
    return focus && (focus == pageEntry_ || gtk_widget_is_ancestor(focus, pageEntry_));
}

// Brings the toolbar in line with the view. It runs as the view's change callback and directly
// where the entry has to be rewritten although the page may not have changed.
void Window::Update() {
    // The labels and buttons went with the window.
    if (!window_) return;
    const std::size_t count = View().PageCount(), page = View().CurrentPage();
    // A number being typed is not overwritten when the pages scroll meanwhile.
    if (!EntryHasFocus()) gtk_editable_set_text(GTK_EDITABLE(pageEntry_), std::to_string(page + 1).c_str());
    gtk_label_set_text(GTK_LABEL(pageCount_), ("of " + std::to_string(count)).c_str());
    // Rounds to the nearest whole number, as the cast just cuts off: 66.7 becomes 67.
    const std::string zoom = std::to_string(static_cast<int>(View().ZoomPercent() + 0.5)) + "%";
    gtk_label_set_text(GTK_LABEL(zoomLabel_), zoom.c_str());
    gtk_widget_set_sensitive(firstButton_, page > 0);
    gtk_widget_set_sensitive(previousButton_, page > 0);
    // Adding to the page instead of subtracting from the count keeps this right for a count of 0.
    gtk_widget_set_sensitive(nextButton_, page + 1 < count);
    gtk_widget_set_sensitive(lastButton_, page + 1 < count);
}

// Accepts a whole number from 1 to the page count and nothing after it. "7" goes to index 6; "7a",
// an empty entry, 0, a negative number and one too large for a long are refused with a message.
void Window::GoToEnteredPage() {
    const std::string text = gtk_editable_get_text(GTK_EDITABLE(pageEntry_));
    char* end = nullptr;
    errno = 0;
    const long page = std::strtol(text.c_str(), &end, 10);
    const std::size_t count = View().PageCount();
    // Before Update, which leaves the entry alone while it has the focus: this way the entry goes
    // back to the page shown, also after a refused number.
    gtk_widget_grab_focus(view_);
    // strtol leaves `end` at the start if it found no digits and sets errno on overflow. The test
    // for less than 1 comes before the cast, which would turn a negative number into a huge one.
    if (end == text.c_str() || *end != '\0' || errno != 0 || page < 1 ||
        static_cast<std::size_t>(page) > count) {
        SetStatus("There is no page \"" + text + "\": the report has pages 1 to " + std::to_string(count) +
                  ".");
        Update();
        return;
    }
    View().GoToPage(static_cast<std::size_t>(page - 1));
    Update();
}

void Window::Show(PreviewDocument document) {
    // Replaced even when the window is closed. The view shares ownership of the document, so the
    // old one stays alive until the view has been given the new one.
    document_ = std::make_shared<const PreviewDocument>(std::move(document));
    if (!window_) return;
    gtk_window_set_title(window_, (document_->title + " \u2013 Print preview").c_str());
    View().SetDocument(document_);
    Update();
}

void Window::SetStatus(const std::string& status) {
    statusText_ = status;
    // After the window has closed the text is still kept, but the label is gone.
    if (status_ && window_) gtk_label_set_text(GTK_LABEL(status_), status.c_str());
}

void Window::Close() {
    // The "destroy" signal runs Destroyed, which clears window_, so a second call finds nothing to
    // do.
    if (window_) gtk_window_destroy(window_);
}

void Window::Destroyed() {
    // Must come before window_ is cleared: from then on State returns closedState_ itself. The
    // view can still be read, because viewHold_ keeps it.
    closedState_ = State();
    closedState_.open = false;
    window_ = nullptr;
    // The dialog is set to be destroyed with its parent, so here the pointer is just forgotten.
    printDialog_ = nullptr;
    if (saveDialog_) {
        g_signal_handlers_disconnect_by_data(saveDialog_.get(), this);
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(saveDialog_.get()));
        saveDialog_.reset();
    }
    pump_.reset();
    // Last, once the object is wholly in its closed state, since the engine may call back into it
    // from here.
    if (actions_.closed) actions_.closed();
}

PreviewWindowState Window::State() const {
    // Also the answer after closing: the values of the last moment, with open set to false.
    if (!window_ || !view_) return closedState_;
    PreviewWindowState state;
    state.open = true;
    const PageViewStatistics statistics = View().Statistics();
    state.currentPage = View().CurrentPage();
    state.pageCount = View().PageCount();
    state.zoomPercent = View().ZoomPercent();
    state.scaleFactor = statistics.scaleFactor;
    state.pageShown = statistics.pageShown;
    state.tilesDrawn = statistics.tilesDrawn;
    state.pagesDrawn = statistics.pagesDrawn;
    state.cachedBytes = statistics.cachedBytes;
    state.status = statusText_;
    return state;
}

// One print dialog at a time: while a report is printing the request is refused with a message,
// and a dialog already open is brought to the front.
void Window::OpenPrintDialog() {
    if (!window_) return;
    if (printing_) {
        SetStatus("The report is being printed; print again once it has been sent.");
        return;
    }
    if (printDialog_) {
        gtk_window_present(GTK_WINDOW(printDialog_));
        return;
    }
    printDialog_ = gtk_print_unix_dialog_new(("Print " + document_->title).c_str(), window_);
    auto* dialog = GTK_PRINT_UNIX_DIALOG(printDialog_);
    // Made once and then replaced by each confirmed dialog, so the next dialog opens with the
    // printer and options used last.
    if (!printSettings_) {
        printSettings_.reset(gtk_print_settings_new());
        if (!printerQueue_.empty())
            gtk_print_settings_set_printer(printSettings_.get(), printerQueue_.c_str());
    }
    gtk_print_unix_dialog_set_settings(dialog, printSettings_.get());
    // Pages count from 0 here, as they do in the view.
    gtk_print_unix_dialog_set_current_page(dialog, static_cast<int>(View().CurrentPage()));
    // What the printer path does with the job; the file printer may write
    // a PDF only, which is the shown report itself.
    gtk_print_unix_dialog_set_manual_capabilities(
        dialog,
        static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_GENERATE_PDF | GTK_PRINT_CAPABILITY_COPIES |
                                          GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_REVERSE |
                                          GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_NUMBER_UP |
                                          GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT));
    gtk_print_unix_dialog_set_embed_page_setup(dialog, FALSE);
    // The report's own paper: the dialog's page preview shows its shape.
    Owned<GtkPageSetup> setup(gtk_page_setup_new());
    GtkPaperSize* paper =
        gtk_paper_size_new_custom("printwell-report", document_->title.c_str(), document_->pageWidthPoints,
                                  document_->pageHeightPoints, GTK_UNIT_POINTS);
    gtk_page_setup_set_paper_size_and_default_margins(setup.get(), paper);
    // The page setup keeps a copy of its own.
    gtk_paper_size_free(paper);
    gtk_print_unix_dialog_set_page_setup(dialog, setup.get());
    gtk_window_set_modal(GTK_WINDOW(printDialog_), TRUE);
    // Closing the preview takes an open print dialog with it.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(printDialog_), TRUE);
    g_signal_connect(printDialog_, "response", G_CALLBACK(+[](GtkDialog*, int response, gpointer w) {
                         static_cast<Window*>(w)->PrintDialogAnswered(response);
                     }),
                     this);
    // However the dialog goes, the pointer is cleared, so the next request makes a new one.
    g_signal_connect_swapped(printDialog_, "destroy",
                             G_CALLBACK(+[](Window* w) { w->printDialog_ = nullptr; }), this);
    gtk_window_present(GTK_WINDOW(printDialog_));
}

// Takes what it needs from the dialog, puts the work off with Later, and then destroys the dialog.
// The deferred functions hold copies, since neither the dialog nor its printer can be relied on by
// the time they run.
void Window::PrintDialogAnswered(int response) {
    auto* dialog = GTK_PRINT_UNIX_DIALOG(printDialog_);
    if (response == GTK_RESPONSE_OK) {
        // Kept for "Print to File" as well, so that choice too is offered again next time.
        printSettings_.reset(gtk_print_unix_dialog_get_settings(dialog));
        GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
        if (printer && gtk_printer_is_virtual(printer)) {
            // "Print to File": the shown report is that file.
            const char* uri = gtk_print_settings_get(printSettings_.get(), GTK_PRINT_SETTINGS_OUTPUT_URI);
            // The dialog gives a URI, while SaveTo needs a file name; g_filename_from_uri returns
            // null for anything but a local file.
            GString path(uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr);
            if (path) {
                const std::string file(path.get());
                Later([file](Window& w) { w.SaveTo(file); });
            }
        } else if (printer) {
            PrintRequest request{gtk_printer_get_name(printer),
                                 CupsOptions(printSettings_.get(), View().CurrentPage(), std::time(nullptr))};
            // Once the dialog is gone: the print runs the report again.
            Later([request](Window& w) { w.RunPrint(request); });
        }
    }
    // Cancel, Escape or the dialog's close: nothing is printed.
    gtk_window_destroy(GTK_WINDOW(printDialog_));
}

void Window::RunPrint(const PrintRequest& request) {
    // Checked again although OpenPrintDialog did so: this call was deferred, and the window may
    // have closed in between.
    if (!window_ || printing_) return;
    // Set before the print call, because events are handled during it and OpenPrintDialog relies
    // on this flag.
    printing_ = true;
    gtk_widget_set_sensitive(printButton_, FALSE);
    SetStatus("Printing on " + request.queue + "\u2026");
    // The engine raises PrintToPrinterButton and the report runs again to
    // the printer, here, while this window keeps taking its events. It
    // tells the outcome in the status bar; a failure of that run stays here.
    try {
        actions_.print(request);
    } catch (const tallyleaf::platform::Error& e) {
        SetStatus(e.description());
    } catch (const std::exception& e) {
        SetStatus(e.what());
    } catch (...) {
        SetStatus("The report could not be printed.");
    }
    printing_ = false;
    // The user may have closed the window while the report was printing, and the button with it.
    if (window_) gtk_widget_set_sensitive(printButton_, TRUE);
}

void Window::OpenSaveDialog() {
    if (!window_) return;
    // A dialog not yet released is shown again rather than a second one made.
    if (saveDialog_) {
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(saveDialog_.get()));
        return;
    }
    saveDialog_.reset(gtk_file_chooser_native_new("Save as PDF", window_, GTK_FILE_CHOOSER_ACTION_SAVE,
                                                  "_Save", "_Cancel"));
    auto* chooser = GTK_FILE_CHOOSER(saveDialog_.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(saveDialog_.get()), TRUE);
    gtk_file_chooser_set_current_name(chooser, (document_->title + ".pdf").c_str());
    Owned<GtkFileFilter> filter(gtk_file_filter_new());
    gtk_file_filter_set_name(filter.get(), "PDF files");
    gtk_file_filter_add_suffix(filter.get(), "pdf");
    // The chooser takes a reference of its own, so the filter may be released at the end of this
    // function.
    gtk_file_chooser_add_filter(chooser, filter.get());
    g_signal_connect(saveDialog_.get(), "response",
                     G_CALLBACK(+[](GtkNativeDialog*, int response, gpointer w) {
                         static_cast<Window*>(w)->SaveDialogAnswered(response);
                     }),
                     this);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(saveDialog_.get()));
}

void Window::SaveDialogAnswered(int response) {
    if (response == GTK_RESPONSE_ACCEPT) {
        Owned<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(saveDialog_.get())));
        // A chosen place without a local path gives null, and no save is started.
        GString path(file ? g_file_get_path(file.get()) : nullptr);
        if (path) {
            const std::string chosen(path.get());
            Later([chosen](Window& w) { w.SaveTo(chosen); });
        }
    }
    // Let go of the dialog once its answer has been handled.
    Later([](Window& w) {
        if (w.saveDialog_) g_signal_handlers_disconnect_by_data(w.saveDialog_.get(), &w);
        w.saveDialog_.reset();
    });
}

// Writes the document held when this runs, in one blocking call. The outcome, good or bad, goes to
// the status bar and not to the caller; SetStatus copes with a window closed meanwhile.
void Window::SaveTo(const std::string& path) {
    try {
        document_->writePdf(path);
        SetStatus("Saved to " + path);
    } catch (const tallyleaf::platform::Error& e) {
        SetStatus(e.description());
    } catch (const std::exception& e) {
        SetStatus(e.what());
    }
}

}  // namespace
}  // namespace printwell::window

namespace printwell::window {
namespace {

bool Open(PreviewWindowRequest& request, std::unique_ptr<PreviewWindow>& window, std::string& why) {
    // The desktop session comes first, as the Window constructor creates widgets at once. If it
    // fails, `request` has not been moved from and `window` is untouched.
    if (!tallyleaf::platform::desktop::OpenSession(why)) return false;
    window = std::make_unique<Window>(std::move(request));
    return true;
}

}  // namespace
}  // namespace printwell::window

extern "C" __attribute__((visibility("default"))) const printwell::PreviewWindowFunctions*
PrintwellPreviewWindowFunctions() {
    // A function-local static, so the pointer returned stays valid after the call, for as long as
    // the library is loaded.
    static const printwell::PreviewWindowFunctions functions{&printwell::window::Open};
    return &functions;
}
