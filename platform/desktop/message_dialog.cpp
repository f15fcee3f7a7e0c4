// The message box on the desktop: a modal dialog window over the
// application's active window, with the caller's title as its window title
// and its heading (desktops that draw no title bar on dialogs still show it),
// the text, and an OK button that Enter presses; Escape and the window's
// close dismiss it too. Exported unmangled for
// platform::ShowDesktopMessageBox, which loads this library with dlopen.
#include <gtk/gtk.h>

#include <string>

#include "platform/desktop.h"
#include "platform/desktop/session.h"

namespace tallyleaf::platform::desktop {
namespace {

constexpr int kMargin = 18;

// Line ends as GTK shows them: the Windows pair becomes one line feed.
std::string WithoutCarriageReturns(const char* text) {
    std::string out;
    for (const char* c = text; *c; ++c)
        if (*c != '\r') out += *c;
    return out;
}

GtkWidget* Label(const std::string& text, bool heading) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_selectable(GTK_LABEL(label), !heading);
    gtk_widget_set_focusable(label, FALSE);
    if (heading) {
        PangoAttrList* bold = pango_attr_list_new();
        pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
        gtk_label_set_attributes(GTK_LABEL(label), bold);
        pango_attr_list_unref(bold);
    }
    return label;
}

void ShowMessageDialog(const char* title, const char* text) {
    GtkWindow* dialog = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(dialog, title);
    gtk_window_set_modal(dialog, TRUE);
    gtk_window_set_resizable(dialog, FALSE);
    if (GtkWindow* parent = ActiveWindow()) {
        gtk_window_set_transient_for(dialog, parent);
        gtk_window_set_destroy_with_parent(dialog, TRUE);
    }

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    for (auto margin : {gtk_widget_set_margin_start, gtk_widget_set_margin_end, gtk_widget_set_margin_top,
                        gtk_widget_set_margin_bottom})
        margin(column, kMargin);
    gtk_box_append(GTK_BOX(column), Label(title, true));
    gtk_box_append(GTK_BOX(column), Label(WithoutCarriageReturns(text), false));
    GtkWidget* ok = gtk_button_new_with_mnemonic("_OK");
    gtk_widget_set_halign(ok, GTK_ALIGN_END);
    gtk_widget_set_size_request(ok, 96, -1);
    g_signal_connect_swapped(ok, "clicked", G_CALLBACK(gtk_window_destroy), dialog);
    gtk_box_append(GTK_BOX(column), ok);
    gtk_window_set_child(dialog, column);
    gtk_window_set_default_widget(dialog, ok);

    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(gtk_shortcut_trigger_parse_string("Escape"), gtk_named_action_new("window.close")));
    gtk_widget_add_controller(GTK_WIDGET(dialog), keys);

    // The dialog is done when it is destroyed: by OK, by its close (Escape,
    // the window manager), or with its parent.
    bool dismissed = false;
    g_signal_connect(dialog, "destroy",
                     G_CALLBACK(+[](GtkWidget*, gpointer done) { *static_cast<bool*>(done) = true; }),
                     &dismissed);
    gtk_window_present(dialog);
    gtk_widget_grab_focus(ok);
    RunUntil([&] { return dismissed; });
}

}  // namespace
}  // namespace tallyleaf::platform::desktop

extern "C" __attribute__((visibility("default"))) int tallyleaf_desktop_message_box(const char* title,
                                                                                    const char* text) {
    std::string why;
    if (!tallyleaf::platform::desktop::OpenSession(why)) return 0;
    tallyleaf::platform::desktop::ShowMessageDialog(title, text);
    return 1;
}
