/*
 * Builds the preferences window once and keeps its three switches in step with the settings file
 * held by the settings service. reloadFromSettings reads the file into the switches, the learning
 * row's colours and the path label; commitSettings writes all three keys back from the switches
 * and then re-reads the file; the footer buttons either open the file or re-read it and post a
 * notification. The toggle callbacks and the action group both capture `this`, so the destructor
 * clears the callbacks and detaches the actions before it destroys the window. Strict privacy
 * forces learning off, both on screen and in what is written.
 */
#include "preferences_window_controller.h"

#include <nlohmann/json.hpp>
#include <cmath>
#include <optional>
#include <string>

#include "wharf_font.h"
#include "wharf_theme.h"
#include "window_pieces.h"
#include "window_style.h"

namespace inkleaf::windows {
namespace {

constexpr const char* kTitle = "墨笺拼音偏好设置";
// Keys read by reloadFromSettings and written by commitSettings; the tests expect other keys in
// the file to be kept.
constexpr const char* kStrictPrivacyKey = "strict_privacy_mode";
constexpr const char* kPredictionKey = "enable_prediction";
constexpr const char* kLearningKey = "enable_user_learning";

const WharfFont kRowTitleFont = WharfFont::system(14.0, FontWeight::Medium);
const WharfFont kRowDetailFont = WharfFont::system(12.0, FontWeight::Regular);

constexpr const char* kPathIconName = "text-x-generic-symbolic";

// The value of `key` when it holds a JSON boolean, else `fallback` (missing, a string, ...).
bool boolean_or(const SettingsObject& settings, const char* key, bool fallback) {
    // A file whose top level is not an object (an array, or null) gives the fallback for every
    // key.
    if (!settings.is_object()) return fallback;
    const auto found = settings.find(key);
    // Only a real JSON boolean counts: "true" as a string and 1 as a number both give the
    // fallback, so {"enable_user_learning":1} shows learning in its default state, on.
    return found != settings.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

GtkLabel* new_label(const char* text) { return GTK_LABEL(label(text, kRowDetailFont, WharfTheme::textSecondary)); }

}  // namespace

InkleafPreferencesWindowController::InkleafPreferencesWindowController(const WindowServices& services)
    : services_(services) {
    // The switches and the learning row's labels are made before buildContent because the card
    // builders insert these very widgets, and later operations change them through the members.
    strictPrivacyToggle_ = WharfToggle::create();
    predictionToggle_ = WharfToggle::create();
    learningToggle_ = WharfToggle::create();
    learningTitleLabel_ = new_label("用户学习");
    learningDetailLabel_ = new_label("记住你常选的词，逐渐排得更靠前");
    // Left empty here; reloadFromSettings fills in the path text and the tooltip.
    settingsPathLabel_ = new_label("");
    // 452 is only the starting height; fitHeightToContent replaces it once the column exists.
    window_ = make_styled_window(kTitle, kContentWidth, kInitialContentHeight);
    actions_ = make_action_group({
        {kPreferencesRowValues.primary_action, [this] { openSettingsFile(); }},
        {kPreferencesRowValues.ghost_action, [this] { reloadButtonPressed(); }},
    });
    buildContent();
    // Runs after buildContent, so the switches are already wired and placed when their values are
    // set; the tests expect that opening the window neither writes the file nor logs anything.
    reloadFromSettings();
}

InkleafPreferencesWindowController::~InkleafPreferencesWindowController() {
    for (WharfToggle* toggle : {strictPrivacyToggle_, predictionToggle_, learningToggle_}) {
        // An empty callback replaces the lambda that captures `this`.
        toggle->set_on_toggle({});
    }
    detach_actions(actions_);
    if (window_ != nullptr) gtk_window_destroy(window_);
    g_object_unref(actions_);
}

void InkleafPreferencesWindowController::buildContent() {
    WharfWindowContent* content = styled_window_content(window_);
    // Without styled content nothing is built, the toggles stay unwired, and the height is never
    // fitted.
    if (content == nullptr) return;
    // The toggles call back only into a living controller: the destructor clears them first.
    for (WharfToggle* toggle : {strictPrivacyToggle_, predictionToggle_, learningToggle_}) {
        toggle->set_on_toggle([this] { commitSettings(); });
    }
    GtkWidget* brand = make_brand_row(kPreferencesRowValues);
    GtkWidget* card = makeSettingsCard();
    GtkWidget* path = makePathSection();
    GtkWidget* footer = make_footer_row(kPreferencesRowValues, G_ACTION_GROUP(actions_));
    // Every section as wide as the column.
    GtkWidget* column = stack(GTK_ORIENTATION_VERTICAL, StackAlignment::Width, 20, {brand, card, path, footer});
    // 26 from the sides, 24 from the top, at least 24 from the bottom.
    set_edge_insets(column, kContentInsetTop, 26, kContentInsetBottom, 26);
    gtk_widget_set_valign(column, GTK_ALIGN_START);
    content->set_child(column);
    // Called after set_child, so the measurement covers every section, including the margins set
    // just above.
    fitHeightToContent();
}

void InkleafPreferencesWindowController::fitHeightToContent() {
    WharfWindowContent* content = styled_window_content(window_);
    GtkWidget* column = content->child();
    // Measured at the window's width, the column's height includes its margins, which are the
    // 24 px above and below: GTK measures in whole pixels, so it is already rounded up.
    int natural = 0;
    // Measured at 468, the width the wrapping and ellipsizing labels will actually receive; only
    // the natural height is used.
    gtk_widget_measure(column, GTK_ORIENTATION_VERTICAL, kContentWidth, nullptr, &natural, nullptr, nullptr);
    // The content's size becomes 468 × the measured height; the tests expect the footer's bottom
    // plus 24 to equal that height.
    content->set_size(kContentWidth, natural);
}

GtkWidget* InkleafPreferencesWindowController::makeSettingsCard() {
    auto titled = [](const char* text) { return GTK_LABEL(label(text, kRowTitleFont, WharfTheme::textPrimary)); };
    // These labels were made by new_label in the detail font, so the title needs the title font
    // set here; the first two rows get fresh labels, which setLearningEnabled never changes.
    set_label_font(learningTitleLabel_, kRowTitleFont);
    set_label_font(learningDetailLabel_, kRowDetailFont);
    GtkWidget* rows = stack(
        GTK_ORIENTATION_VERTICAL, StackAlignment::Width, 0,
        {makeSettingRow(titled("严格隐私模式"), new_label("只在本机计算，开启后会自动关闭「用户学习」"),
                        strictPrivacyToggle_),
         hairline(),
         makeSettingRow(titled("显示预测候选"), new_label("在候选栏里显示下一词预测"), predictionToggle_),
         hairline(), makeSettingRow(learningTitleLabel_, learningDetailLabel_, learningToggle_)});
    // The 16 px side insets put each switch's right edge 16 px inside the card, which the layout
    // test checks at 468 − 26 − 16 = 426.
    set_edge_insets(rows, 2, 16, 2, 16);
    WharfBox* card = rounded_box(WharfTheme::cardBackground, 12.0, WharfTheme::border);
    card->set_child(rows);
    return card->widget();
}

GtkWidget* InkleafPreferencesWindowController::makeSettingRow(GtkLabel* title, GtkLabel* detail,
                                                              WharfToggle* toggle) {
    // Both labels are recoloured here, so every row starts in the enabled colours; for the
    // learning row setLearningEnabled may fade them afterwards.
    set_label_color(title, WharfTheme::textPrimary);
    set_label_color(detail, WharfTheme::textSecondary);
    GtkWidget* text = stack(GTK_ORIENTATION_VERTICAL, StackAlignment::Leading, 3,
                            {GTK_WIDGET(title), GTK_WIDGET(detail)});
    GtkWidget* row =
        stack(GTK_ORIENTATION_HORIZONTAL, StackAlignment::CenterY, 16, {text, spacer(), toggle->widget()});
    set_edge_insets(row, 14, 0, 14, 0);
    return row;
}

GtkWidget* InkleafPreferencesWindowController::makePathSection() {
    GtkWidget* caption = label("设置文件", WharfFont::system(11.0, FontWeight::Regular), WharfTheme::textFaint);

    settingsPathIcon_ = gtk_image_new_from_icon_name(kPathIconName);
    gtk_image_set_pixel_size(GTK_IMAGE(settingsPathIcon_), 16);
    gtk_widget_set_size_request(settingsPathIcon_, 16, -1);
    // Its colour comes from this CSS class; the tests expect the icon to be drawn in lampYellow.
    gtk_widget_add_css_class(settingsPathIcon_, kLampIconClass);
    // The icon has no text of its own, so it is given the same accessible name as the caption.
    gtk_accessible_update_property(GTK_ACCESSIBLE(settingsPathIcon_), GTK_ACCESSIBLE_PROPERTY_LABEL, "设置文件", -1);

    // One line, shortened in the middle so both the folder's start and the file name stay
    // readable; it yields width before anything else in its row.
    style_label(settingsPathLabel_, WharfFont::monospaced_system(12.0, FontWeight::Regular),
                WharfTheme::textSecondary);
    gtk_label_set_ellipsize(settingsPathLabel_, PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_single_line_mode(settingsPathLabel_, TRUE);
    gtk_widget_set_hexpand(GTK_WIDGET(settingsPathLabel_), TRUE);

    GtkWidget* row = stack(GTK_ORIENTATION_HORIZONTAL, StackAlignment::CenterY, 9,
                           {settingsPathIcon_, GTK_WIDGET(settingsPathLabel_)});
    set_edge_insets(row, 9, 12, 9, 12);
    WharfBox* box = rounded_box(WharfTheme::pathField, 8.0, WharfTheme::border);
    box->set_child(row);
    GtkWidget* section = stack(GTK_ORIENTATION_VERTICAL, StackAlignment::Leading, 7, {caption, box->widget()});
    // Set after stacking, so the field spans the full width of the section even though the section
    // aligns its children to the leading edge.
    gtk_widget_set_halign(box->widget(), GTK_ALIGN_FILL);
    return section;
}

void InkleafPreferencesWindowController::reloadFromSettings() {
    services_.settings.ensureSettingsFile();  // a missing file gets its defaults; the result is not needed
    const SettingsObject settings = services_.settings.settingsSnapshot();
    // Defaults when a key is missing or not a boolean: strict privacy off, prediction on, learning
    // on.
    const bool strict = boolean_or(settings, kStrictPrivacyKey, false);
    strictPrivacyToggle_->set_on(strict);
    predictionToggle_->set_on(boolean_or(settings, kPredictionKey, true));
    // For example, a file with strict_privacy_mode true and enable_user_learning true shows
    // learning off and disabled.
    learningToggle_->set_on(!strict && boolean_or(settings, kLearningKey, true));
    setLearningEnabled(!strict);
    const std::string path = services_.settings.settingsURL().string();
    gtk_label_set_text(settingsPathLabel_, path.c_str());
    // The tooltip holds the whole path, because the label may be shortened in the middle.
    gtk_widget_set_tooltip_text(GTK_WIDGET(settingsPathLabel_), path.c_str());
}

void InkleafPreferencesWindowController::commitSettings() {
    const bool strict = strictPrivacyToggle_->is_on();
    const bool prediction = predictionToggle_->is_on();
    // Read after the click has changed the switch; while strict privacy is on, learning is written
    // as false whatever its switch shows.
    const bool learning = !strict && learningToggle_->is_on();
    // All three keys, whichever switch was clicked, so the file says what the window showed.
    const bool written = services_.settings.updateSettings([&](SettingsObject& settings) {
        // Booleans are written even when the file held strings, so a single click turns "on" or
        // "yes" into real booleans.
        settings[kStrictPrivacyKey] = strict;
        settings[kPredictionKey] = prediction;
        settings[kLearningKey] = learning;
    });
    // Whatever happened, the switches show the file again: after a failure, not what was clicked.
    reloadFromSettings();
    // A failed write alerts and posts nothing; a successful one posts with this controller as the
    // sender.
    if (!written) {
        showAlert("无法更新设置。");
        return;
    }
    services_.notifications.post(std::string(kInkleafSettingsChanged), this);
}

void InkleafPreferencesWindowController::setLearningEnabled(bool enabled) {
    // Disabled learning means a switch that cannot be used and both labels in textFaint; enabled
    // restores the primary and secondary colours that makeSettingRow set.
    learningToggle_->set_enabled_toggle(enabled);
    set_label_color(learningTitleLabel_, enabled ? WharfTheme::textPrimary : WharfTheme::textFaint);
    set_label_color(learningDetailLabel_, enabled ? WharfTheme::textSecondary : WharfTheme::textFaint);
}

void InkleafPreferencesWindowController::showAlert(const char* message) {
    // The application is activated before the modal alert runs; the tests expect both calls, in
    // this order.
    services_.application.activate(true);
    services_.alerts.runModalAlert(message);
}

void InkleafPreferencesWindowController::openSettingsFile() {
    // When the file cannot be created, the alert is shown and no open is attempted.
    if (!services_.settings.ensureSettingsFile()) {
        showAlert("无法创建设置文件。");
        return;
    }
    services_.workspace.openFile(services_.settings.settingsURL());  // a failure to open is not reported
}

void InkleafPreferencesWindowController::reloadButtonPressed() {
    reloadFromSettings();
    // Even with an unchanged file: the user asked every input controller to reopen its engine.
    services_.notifications.post(std::string(kInkleafSettingsChanged), this);
}

void InkleafPreferencesWindowController::showPreferences() {
    // Re-read before presenting, so a window that was hidden while the file was edited shows the
    // file's current values.
    reloadFromSettings();
    services_.application.activate(true);
    present_centred(window_);
}

}  // namespace inkleaf::windows
