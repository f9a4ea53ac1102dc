#include "onboarding_window_controller.h"

#include <string>

#include "wharf_font.h"
#include "wharf_theme.h"
#include "window_pieces.h"
#include "window_style.h"

namespace inkleaf::windows {
namespace {

constexpr const char* kTitle = "墨笺拼音设置";
const WharfFont kStepFont = WharfFont::system(14.0, FontWeight::Regular);

// A label whose text wraps onto further lines at the width it is given, and can be selected.
GtkWidget* wrapping_label(const char* text, const WharfFont& font, const GdkRGBA& color) {
    GtkWidget* view = label(text, font, color);
    gtk_label_set_wrap(GTK_LABEL(view), TRUE);
    // Chinese has no spaces: lines may break between any two characters.
    gtk_label_set_wrap_mode(GTK_LABEL(view), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_selectable(GTK_LABEL(view), TRUE);
    // Selectable, but not a stop for the keyboard focus, so showing the window does not select it.
    gtk_widget_set_focusable(view, FALSE);
    gtk_widget_set_hexpand(view, TRUE);
    return view;
}

GtkWidget* step_text(const char* text) { return label(text, kStepFont, WharfTheme::textStep); }

// `text` centred in a fixed 24 × 24 rounded box.
GtkWidget* mark(const char* text, const WharfFont& font, std::optional<GdkRGBA> border) {
    GtkWidget* glyph = label(text, font, WharfTheme::lampYellow);
    gtk_label_set_xalign(GTK_LABEL(glyph), 0.5f);
    gtk_widget_set_halign(glyph, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(glyph, GTK_ALIGN_CENTER);
    WharfBox* box = rounded_box(WharfTheme::badgeBackground, 7.0, border);
    box->set_child(glyph);
    gtk_widget_set_size_request(box->widget(), 24, 24);
    gtk_widget_set_halign(box->widget(), GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box->widget(), GTK_ALIGN_CENTER);
    return box->widget();
}

GtkWidget* make_step_row(int number, GtkWidget* content, bool is_last) {
    const std::string digits = std::to_string(number);
    GtkWidget* row = stack(GTK_ORIENTATION_HORIZONTAL, StackAlignment::CenterY, 14,
                           {mark(digits.c_str(), WharfFont::system(13.0, FontWeight::Medium), std::nullopt), content});
    set_edge_insets(row, 12, 0, 12, 0);
    if (is_last) return row;
    return stack(GTK_ORIENTATION_VERTICAL, StackAlignment::Width, 0, {row, hairline()});
}

GtkWidget* inline_chip(const char* text) {
    GtkWidget* chip_text = label(text, WharfFont::monospaced_system(13.0, FontWeight::Medium), WharfTheme::textStep);
    set_edge_insets(chip_text, 3, 8, 3, 8);
    WharfBox* box = rounded_box(WharfTheme::badgeBackground, 7.0, WharfTheme::divider);
    box->set_child(chip_text);
    return box->widget();
}

GtkWidget* make_last_step_content() {
    return stack(GTK_ORIENTATION_HORIZONTAL, StackAlignment::CenterY, 7,
                 {step_text("在任意应用里试打"), inline_chip("nihao"), step_text("空格上屏"),
                  label("你好", WharfFont::system(14.0, FontWeight::Semibold), WharfTheme::lampYellow)});
}

GtkWidget* make_step_card() {
    GtkWidget* steps = stack(GTK_ORIENTATION_VERTICAL, StackAlignment::Width, 0,
                             {make_step_row(1, step_text("打开「键盘」设置"), false),
                              make_step_row(2, step_text("在「文字输入 · 输入法」里点按「编辑」"), false),
                              make_step_row(3, step_text("点 ＋，选择「简体中文」，添加「墨笺拼音」"), false),
                              make_step_row(4, make_last_step_content(), true)});
    set_edge_insets(steps, 6, 18, 6, 18);
    WharfBox* card = rounded_box(WharfTheme::cardBackground, 12.0, WharfTheme::border);
    card->set_child(steps);
    return card->widget();
}

GtkWidget* make_tip_row() {
    return stack(GTK_ORIENTATION_HORIZONTAL, StackAlignment::CenterY, 10,
                 {mark("灯", WharfFont::system(12.0, FontWeight::Medium), WharfTheme::border),
                  wrapping_label("列表里没看到？清空搜索后选「中文（简体）」，或关掉系统设置再打开一次。",
                                 WharfFont::system(12.0, FontWeight::Regular), WharfTheme::textSecondary)});
}

GtkWidget* make_header() {
    GtkWidget* header = stack(
        GTK_ORIENTATION_VERTICAL, StackAlignment::Leading, 8,
        {label("输入法已经装好了。", WharfFont::system(24.0, FontWeight::Semibold), WharfTheme::textPrimary),
         wrapping_label("还差最后一步：把「墨笺拼音」加进系统输入源，就可以在任何应用里打字了。",
                        WharfFont::system(14.0, FontWeight::Regular), WharfTheme::textSecondary)});
    // The wrapping text is as wide as the column, so it wraps at the column's width.
    gtk_widget_set_halign(gtk_widget_get_last_child(header), GTK_ALIGN_FILL);
    return header;
}

}  // namespace

InkleafOnboardingWindowController::InkleafOnboardingWindowController(const WindowServices& services)
    : services_(services) {
    window_ = make_styled_window(kTitle, kContentWidth, kContentMinHeight);
    actions_ = make_action_group({
        {kOnboardingRowValues.primary_action, [this] { openKeyboardSettings(); }},
        {kOnboardingRowValues.ghost_action, [this] { closeWindow(); }},
    });
    buildContent();
}

InkleafOnboardingWindowController::~InkleafOnboardingWindowController() {
    detach_actions(actions_);
    if (window_ != nullptr) gtk_window_destroy(window_);
    g_object_unref(actions_);
}

void InkleafOnboardingWindowController::buildContent() {
    WharfWindowContent* content = styled_window_content(window_);
    if (content == nullptr) return;
    GtkWidget* brand = make_brand_row(kOnboardingRowValues);
    GtkWidget* header = make_header();
    GtkWidget* card = make_step_card();
    GtkWidget* tip = make_tip_row();
    GtkWidget* footer = make_footer_row(kOnboardingRowValues, G_ACTION_GROUP(actions_));
    // Every section as wide as the column.
    GtkWidget* column = stack(GTK_ORIENTATION_VERTICAL, StackAlignment::Width, 22, {brand, header, card, tip, footer});
    // 32 from the sides, 30 from the top, at least 28 from the bottom; no sizing step follows:
    // the window is as high as this column needs, and never lower than 430.
    set_edge_insets(column, 30, 32, 28, 32);
    gtk_widget_set_valign(column, GTK_ALIGN_START);
    content->set_child(column);
}

void InkleafOnboardingWindowController::showOnboarding() {
    services_.application.activate(true);
    present_centred(window_);
}

void InkleafOnboardingWindowController::openKeyboardSettings() {
    if (services_.workspace.openSettingsPane(platform::SettingsPane::keyboardInputSources)) return;
    services_.workspace.openSettingsPane(platform::SettingsPane::inputMethodPreferences);
    // Neither opened: nothing to tell the user that the window does not already say.
}

void InkleafOnboardingWindowController::closeWindow() {
    if (window_ != nullptr) gtk_window_close(window_);
}

}  // namespace inkleaf::windows
