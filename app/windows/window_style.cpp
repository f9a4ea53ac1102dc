/*
 * Builds the dark windows that the preferences and setup windows share: a style sheet made from
 * the WharfTheme palette and installed once per display, and a GObject widget type,
 * WharfWindowContent, that gives a window a fixed-width, minimum-height content area.
 * make_styled_window installs the sheet and tags the window with kStyledWindowClass so the sheet's
 * rules reach it. It then makes a content area the window's child, which styled_window_content
 * finds again later. Glue wires the widget's GTK virtual functions to the fields width_,
 * min_height_ and child_: create and set_size fill them in, and measure reads them.
 */
#include "window_style.h"

#include <algorithm>
#include <string>
#include <type_traits>

#include "wharf_font.h"
#include "wharf_theme.h"
#include "widget_type.h"

namespace inkleaf::windows {

namespace {

// Object-data key on the GdkDisplay. Its presence means the sheet is installed, and its value is
// the provider itself, released when the display goes.
constexpr const char* kStyleInstalledKey = "inkleaf-window-style";

// The GTK class struct of the widget type. It adds nothing to GtkWidgetClass, which must come
// first.
struct WharfWindowContentClass {
    GtkWidgetClass parent_class;
};

// GtkWidget's class, saved by class_init so that dispose can chain up to it.
GObjectClass* content_parent_class = nullptr;

// The style sheet, written from the palette. Every rule is scoped to the styled windows, except
// the tooltip's: tooltips are windows of their own, and this process shows no other GTK windows.
std::string style_sheet() {
    const std::string background = css_color(WharfTheme::windowBackground);
    const std::string secondary = css_color(WharfTheme::textSecondary);
    const std::string family = std::string("\"") + kFontFamily + "\"";
    std::string css;
    css += "window.wharf-window, window.wharf-window.csd, window.wharf-window.solid-csd {"
           " background-color: " + background + "; background-image: none; color: " +
           css_color(WharfTheme::textPrimary) + "; font-family: " + family +
           "; margin: 0; padding: 0; border: none; border-radius: 0; outline: none; box-shadow: none; }\n";
    // On a compositing desktop: a 1 px outline in the palette's border colour and a soft shadow.
    css += "window.wharf-window.csd { box-shadow: 0 0 0 1px " + css_color(WharfTheme::border) +
           ", 0 4px 16px rgba(0,0,0,0.45); }\n";
    // The bar's minimum height is kTitleBarHeight, 28 px, which is what puts the content area's
    // top at y = 28.
    css += "window.wharf-window headerbar, window.wharf-window .titlebar {"
           " background-color: " + background + "; background-image: none; color: " + secondary +
           "; border: none; box-shadow: none; margin: 0; padding: 0 6px; min-height: " +
           std::to_string(kTitleBarHeight) + "px; }\n";
    css += "window.wharf-window headerbar .title { font-family: " + family +
           "; font-size: 13px; font-weight: 500; color: " + secondary + "; }\n";
    css += "window.wharf-window headerbar windowcontrols button {"
           " background: none; color: " + secondary +
           "; border: none; box-shadow: none; outline: none; margin: 0; padding: 0;"
           " min-width: 20px; min-height: 20px; border-radius: 6px; transition: none; }\n";
    css += "window.wharf-window headerbar windowcontrols button > image {"
           " background: none; box-shadow: none; margin: 0; padding: 2px; color: " + secondary +
           "; transition: none; }\n";
    css += "window.wharf-window headerbar windowcontrols button:hover { background-color: " +
           css_color(WharfTheme::ghostHover) + "; }\n";
    css += "window.wharf-window headerbar windowcontrols button:active { background-color: " +
           css_color(WharfTheme::ghostPressed) + "; }\n";
    css += "window.wharf-window selection { background-color: " + css_color(WharfTheme::lampYellow) +
           "; color: " + css_color(WharfTheme::onLamp) + "; }\n";
    css += std::string("window.wharf-window image.") + kLampIconClass + " { color: " +
           css_color(WharfTheme::lampYellow) + "; -gtk-icon-shadow: none; }\n";
    css += "window.wharf-window *:focus-visible { outline-color: " + css_color(WharfTheme::lampYellow) + "; }\n";
    css += "tooltip, tooltip.background { background-color: " + css_color(WharfTheme::cardBackground) +
           "; background-image: none; color: " + css_color(WharfTheme::textPrimary) + "; border: 1px solid " +
           css_color(WharfTheme::border) + "; box-shadow: none; font-family: " + family + "; }\n";
    return css;
}

}  // namespace

// GObject allocates the instance and hands out pointers to its first member: the class must be
// laid out like the C struct it stands for.
static_assert(std::is_standard_layout_v<WharfWindowContent> && std::is_trivially_destructible_v<WharfWindowContent>);

struct WharfWindowContent::Glue {
    // Installs the vfuncs. The request mode is height-for-width, so GTK settles the width first
    // and then measures the height for that width; that is how a wrapping child makes the area
    // taller rather than wider.
    static void class_init(WharfWindowContentClass* klass) {
        content_parent_class = static_cast<GObjectClass*>(g_type_class_peek_parent(klass));
        G_OBJECT_CLASS(klass)->dispose = dispose;
        GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
        widget_class->measure = measure;
        widget_class->size_allocate = size_allocate;
        widget_class->snapshot = snapshot;
        widget_class->get_request_mode = [](GtkWidget*) { return GTK_SIZE_REQUEST_HEIGHT_FOR_WIDTH; };
        gtk_widget_class_set_css_name(widget_class, "wharfcontent");
    }

    static void instance_init(WharfWindowContent* self) {
        self->width_ = 0;
        self->min_height_ = 0;
        self->child_ = nullptr;
    }

    // Empties the area before chaining up, so child_ no longer refers to the child once
    // GtkWidget's own dispose runs.
    static void dispose(GObject* object) {
        reinterpret_cast<WharfWindowContent*>(object)->set_child(nullptr);
        content_parent_class->dispose(object);
    }

    static void measure(GtkWidget* widget, GtkOrientation orientation, int for_size, int* minimum, int* natural,
                        int*, int*) {
        auto* self = reinterpret_cast<WharfWindowContent*>(widget);
        // Both orientations need the child's minimum width: it is the one thing allowed to widen
        // the area, and the vertical pass never measures the child narrower than it.
        int width_minimum = 0;
        int width_natural = 0;
        if (self->child_ != nullptr) {
            gtk_widget_measure(self->child_, GTK_ORIENTATION_HORIZONTAL, -1, &width_minimum, &width_natural, nullptr,
                               nullptr);
        }
        if (orientation == GTK_ORIENTATION_HORIZONTAL) {
            // The width is fixed: the child's natural width (a wrapping text's one-line width,
            // say) has no say, only a minimum that it cannot go below.
            *minimum = *natural = std::max(self->width_, width_minimum);
            return;
        }
        int height_minimum = 0;
        int height_natural = 0;
        if (self->child_ != nullptr) {
            // for_size is -1 when no width is given, and then the fixed width is used. Example:
            // width_ 560, for_size -1 and a child minimum of 600 give a height measured at 600.
            const int width = std::max(for_size < 0 ? self->width_ : for_size, width_minimum);
            gtk_widget_measure(self->child_, GTK_ORIENTATION_VERTICAL, width, &height_minimum, &height_natural,
                               nullptr, nullptr);
        }
        // At least the asked height; more only when the child needs it to show all of itself.
        *minimum = std::max(self->min_height_, height_minimum);
        *natural = std::max(self->min_height_, height_natural);
    }

    static void size_allocate(GtkWidget* widget, int width, int height, int baseline) {
        auto* self = reinterpret_cast<WharfWindowContent*>(widget);
        // The child takes the whole allocation, and its own margins and alignment place it inside.
        // A child that should not be laid out, such as a hidden one, is skipped.
        if (self->child_ != nullptr && gtk_widget_should_layout(self->child_)) {
            gtk_widget_allocate(self->child_, width, height, baseline, nullptr);
        }
    }

    static void snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
        auto* self = reinterpret_cast<WharfWindowContent*>(widget);
        const graphene_rect_t bounds = detail::local_bounds(widget);
        // The background goes in before the child's snapshot, so it lies underneath.
        gtk_snapshot_append_color(snapshot, &WharfTheme::windowBackground, &bounds);
        if (self->child_ != nullptr) {
            gtk_widget_snapshot_child(widget, self->child_, snapshot);
        }
    }
};

GType WharfWindowContent::get_type() {
    // Registers a GtkWidget subclass named InkleafWharfWindowContent with the init functions
    // above.
    return detail::register_widget_type<WharfWindowContent, WharfWindowContentClass, Glue::class_init,
                                        Glue::instance_init>(GTK_TYPE_WIDGET, "InkleafWharfWindowContent");
}

WharfWindowContent* WharfWindowContent::create(int width, int min_height) {
    // The instance comes from g_object_new, so instance_init has already zeroed the fields; the
    // sizes are clamped afterwards, and create(-5, 430) gives width 0 and minimum height 430.
    auto* self = static_cast<WharfWindowContent*>(g_object_new(get_type(), nullptr));
    self->width_ = std::max(0, width);
    self->min_height_ = std::max(0, min_height);
    return self;
}

WharfWindowContent* WharfWindowContent::from_widget(GtkWidget* widget) noexcept {
    return detail::instance_of<WharfWindowContent>(widget, get_type());
}

void WharfWindowContent::set_child(GtkWidget* child) { detail::replace_only_child(widget(), child_, child); }

void WharfWindowContent::set_size(int width, int min_height) {
    width_ = std::max(0, width);
    min_height_ = std::max(0, min_height);
    // Queues a resize so measure runs again with the new values. Without it, the window would keep
    // its old size until something else laid it out again.
    gtk_widget_queue_resize(widget());
}

void install_window_style(GdkDisplay* display) {
    // A null display, or one already marked with kStyleInstalledKey, returns at once, so repeated
    // calls from make_styled_window add no second provider.
    if (display == nullptr || g_object_get_data(G_OBJECT(display), kStyleInstalledKey) != nullptr) {
        return;
    }
    GtkCssProvider* provider = gtk_css_provider_new();
    const std::string css = style_sheet();

    gtk_css_provider_load_from_data(provider, css.c_str(), static_cast<gssize>(css.size()));
    // APPLICATION priority places these rules above the theme's, which they are meant to replace.
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The display keeps the provider for as long as it lives.
    g_object_set_data_full(G_OBJECT(display), kStyleInstalledKey, provider, g_object_unref);
    g_object_set(gtk_settings_get_for_display(display), "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

GtkWindow* make_styled_window(std::string_view title, int content_width, int content_height) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return nullptr;
    }
    // Installing here means no caller needs a separate setup step; every later window hits the
    // early return.
    install_window_style(display);

    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    // The window.wharf-window selectors of the sheet match this class, and styled_window_content
    // checks for it.
    gtk_widget_add_css_class(GTK_WIDGET(window), kStyledWindowClass);
    // A string_view need not end in NUL, so it is copied to get a C string.
    const std::string owned_title(title);
    gtk_window_set_title(window, owned_title.c_str());
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_hide_on_close(window, TRUE);

    GtkWidget* header = gtk_header_bar_new();
    gtk_header_bar_set_show_title_buttons(GTK_HEADER_BAR(header), TRUE);
    gtk_window_set_titlebar(window, header);

    // The new content area is floating; the window takes it as its child and owns it.
    gtk_window_set_child(window, WharfWindowContent::create(content_width, content_height)->widget());
    return window;
}

WharfWindowContent* styled_window_content(GtkWindow* window) noexcept {
    // Only windows tagged by make_styled_window are looked into; from_widget then gives null if
    // their child is not a content area.
    if (window == nullptr || !gtk_widget_has_css_class(GTK_WIDGET(window), kStyledWindowClass)) {
        return nullptr;
    }
    return WharfWindowContent::from_widget(gtk_window_get_child(window));
}

}  // namespace inkleaf::windows
