#include "ibus_engine.h"

#include <ibus.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ibus_key_translator.h"
#include "settings_store.h"

namespace inkleaf::ibus_host {
namespace {

const ControllerServices* gServices = nullptr;

class EngineHost;

struct InkleafEngine {
    IBusEngine parent;
    EngineHost* host;
};

struct InkleafEngineClass {
    IBusEngineClass parent;
};

gpointer gParentClass = nullptr;

// Every engine whose host is still open, for closeAllEngines.
std::vector<InkleafEngine*>& liveEngines() {
    static auto* engines = new std::vector<InkleafEngine*>();
    return *engines;
}

// IBus's lookup table holds at most this many candidates per page.
constexpr std::size_t kLookupTableMaxPage = 16;
// Digits 1-9 choose candidates, so only the first nine carry a label.
constexpr const char* kLabels[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};

IBusLookupTable* lookupTableFor(const std::vector<std::string>& texts) {
    const guint pageSize = static_cast<guint>(std::clamp<std::size_t>(texts.size(), 1, kLookupTableMaxPage));
    IBusLookupTable* table = ibus_lookup_table_new(pageSize, 0, TRUE, FALSE);
    ibus_lookup_table_set_orientation(table, IBUS_ORIENTATION_VERTICAL);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ibus_lookup_table_append_candidate(table, ibus_text_new_from_string(texts[i].c_str()));
        const char* label = i < std::size(kLabels) ? kLabels[i] : "";
        ibus_lookup_table_append_label(table, ibus_text_new_from_static_string(label));
    }
    return table;
}

// The menu as IBus properties, in the menu's order. Each property's key is its item's
// action selector, so activating a property names the action to run. An item with a
// state becomes a toggle.
IBusPropList* propertiesFor(const platform::Menu& menu) {
    IBusPropList* list = ibus_prop_list_new();
    int separators = 0;
    for (const platform::MenuItem& item : menu.items) {
        IBusProperty* property = nullptr;
        if (item.kind == platform::MenuItem::Kind::separator) {
            const std::string key = "separator-" + std::to_string(++separators);
            property = ibus_property_new(key.c_str(), PROP_TYPE_SEPARATOR, ibus_text_new_from_static_string(""), "",
                                         ibus_text_new_from_static_string(""), TRUE, TRUE, PROP_STATE_UNCHECKED,
                                         nullptr);
        } else {
            const bool toggle = item.state != platform::MenuItem::State::notSet;
            const IBusPropState state =
                item.state == platform::MenuItem::State::on ? PROP_STATE_CHECKED : PROP_STATE_UNCHECKED;
            property = ibus_property_new(item.action.c_str(), toggle ? PROP_TYPE_TOGGLE : PROP_TYPE_NORMAL,
                                         ibus_text_new_from_string(item.title.c_str()), "",
                                         ibus_text_new_from_static_string(""), TRUE, TRUE, state, nullptr);
        }
        ibus_prop_list_append(list, property);
    }
    return list;
}

// The candidate panel of one engine, shown as IBus's lookup table.
class LookupTablePanel final : public platform::CandidatePanel {
public:
    explicit LookupTablePanel(IBusEngine* engine, const bool& live) : engine_(engine), live_(live) {}

    // IBus hides the table of a context that loses focus by itself.
    void setDismissesAutomatically(bool) override {}
    void setCandidateData(const std::vector<std::string>& texts) override { pending_ = texts; }
    void updateCandidates() override {
        // The controller sets the list on every key; a shown table that already lists
        // these texts is left as it is rather than built and sent again.
        if (pending_ == listed_) return;
        listed_ = pending_;
        if (visible_) send();
    }
    void show(int) override {
        if (visible_) return;  // updateCandidates has sent the list already
        visible_ = true;
        send();
    }
    void hide() override {
        if (!visible_) return;
        visible_ = false;
        if (live_) ibus_engine_hide_lookup_table(engine_);
    }

    // The text of the candidate shown at `index`, if the table shows one there.
    std::optional<std::string> textAt(guint index) const {
        if (!visible_ || index >= listed_.size() || index >= kLookupTableMaxPage) return std::nullopt;
        return listed_[index];
    }

private:
    void send() {
        if (live_) ibus_engine_update_lookup_table(engine_, lookupTableFor(listed_), TRUE);
    }

    IBusEngine* const engine_;
    const bool& live_;
    std::vector<std::string> pending_;
    std::vector<std::string> listed_;
    bool visible_ = false;
};

// Holds a reference to the engine for the length of a call from IBus, so that the
// engine and its host outlive anything the controller does during the call.
class EngineRef {
public:
    explicit EngineRef(IBusEngine* engine) : engine_(engine) { g_object_ref(engine_); }
    ~EngineRef() { g_object_unref(engine_); }
    EngineRef(const EngineRef&) = delete;
    EngineRef& operator=(const EngineRef&) = delete;

private:
    IBusEngine* engine_;
};

// Everything of one engine that is not GObject: the controller, the client it writes
// to and the panel it shows. Lives from the engine's construction to its finalisation;
// the controller only until the engine is destroyed.
class EngineHost final : public platform::TextClient, public platform::InputMethodServer {
public:
    explicit EngineHost(IBusEngine* engine) : engine_(engine) {}

    void open(const ControllerServices* services) {
        services_ = services;
        if (services_ == nullptr) return;
        controller_ = InkleafInputController::create(*services_, *this, this);
        // The strict-privacy item's check mark is the settings file's: a switch flipped in
        // the preferences window, or in another engine's menu, shows at once rather than at
        // the next focus. Added after the controller's own observer, so the controller has
        // reopened its engine by the time the menu is sent.
        services_->notifications.addObserver(this, std::string(kInkleafSettingsChanged), nullptr,
                                             [this](const platform::Notification& notification) {
                                                 settingsChanged(notification);
                                             });
    }

    // The client is closing: the controller drops its composition and is released. The
    // observer goes too, as the services may go away once the host is closed.
    void close() {
        if (services_ != nullptr) services_->notifications.removeObserver(this);
        if (std::shared_ptr<InkleafInputController> controller = std::move(controller_)) {
            controller->inputControllerWillClose();
        }
        panel_ = nullptr;
        live_ = false;
    }

    // From now on nothing is sent on the bus.
    void detach() { live_ = false; }

    gboolean processKeyEvent(guint keyval, guint keycode, guint state) {
        std::optional<platform::KeyEvent> event =
            keys_.translate(keyval, keycode, state, services_ ? services_->clock.secondsSinceStartup() : 0.0);
        if (!event || secretField_) return FALSE;
        std::shared_ptr<InkleafInputController> controller = controller_;
        return controller && controller->handleEvent(&*event) ? TRUE : FALSE;
    }

    void focusIn() {
        keys_.forgetHeldKeys();
        std::shared_ptr<InkleafInputController> controller = controller_;
        if (!controller) return;
        controller->activateServer();
        registerProperties(*controller);
    }

    void focusOut() {
        keys_.forgetHeldKeys();
        if (std::shared_ptr<InkleafInputController> controller = controller_) controller->deactivateServer();
    }

    // A password or PIN field gets its keys untouched, as the desktop's secure input
    // would keep them from any input method: nothing typed there is composed, shown
    // in a candidate list or learnt.
    void setContentType(guint purpose) {
        const bool secret = purpose == IBUS_INPUT_PURPOSE_PASSWORD || purpose == IBUS_INPUT_PURPOSE_PIN;
        if (secret && !secretField_) {
            if (std::shared_ptr<InkleafInputController> controller = controller_) controller->deactivateServer();
        }
        secretField_ = secret;
    }

    void reset() {
        if (std::shared_ptr<InkleafInputController> controller = controller_) controller->commitComposition();
    }

    void propertyActivate(const char* name) {
        std::shared_ptr<InkleafInputController> controller = controller_;
        if (!controller || name == nullptr) return;
        if (!controller->performMenuAction(name)) return;
        // The strict-privacy item's check mark follows the settings file.
        if (controller_ == controller) registerProperties(*controller);
    }

    void candidateClicked(guint index) {
        std::shared_ptr<InkleafInputController> controller = controller_;
        if (!controller || panel_ == nullptr) return;
        // An index the table does not show names no candidate; nothing was chosen.
        if (std::optional<std::string> text = panel_->textAt(index)) controller->candidateSelected(*text);
    }

    // The panel's page buttons travel the road of the page keys.
    void pageKey(std::uint16_t virtualKey) {
        std::shared_ptr<InkleafInputController> controller = controller_;
        if (!controller) return;
        platform::KeyEvent event;
        event.type = platform::KeyEventType::keyDown;
        event.keyCode = virtualKey;
        event.timestamp = services_->clock.secondsSinceStartup();
        event.charactersIgnoringModifiers = std::string();
        controller->handleEvent(&event);
    }

    void insertText(const std::string& text, platform::TextRange) override {
        // IBus commits at the insertion point, replacing the preedit: the only kind of
        // replacement the controller asks for.
        if (!live_ || text.empty()) return;
        ibus_engine_commit_text(engine_, ibus_text_new_from_string(text.c_str()));
    }

    void setMarkedText(const std::string& text, platform::TextRange selection, platform::TextRange) override {
        if (!live_) return;
        if (text.empty()) {
            // Every commit and reset clears the marked text; when none is shown (after
            // a pick among predictions, a focus change with nothing typed) there is
            // nothing to send.
            if (!preeditShown_) return;
            preeditShown_ = false;
            ibus_engine_update_preedit_text_with_mode(engine_, ibus_text_new_from_static_string(""), 0, FALSE,
                                                      IBUS_ENGINE_PREEDIT_CLEAR);
            return;
        }
        preeditShown_ = true;
        IBusText* preedit = ibus_text_new_from_string(text.c_str());
        const glong length = g_utf8_strlen(text.c_str(), -1);
        ibus_text_append_attribute(preedit, IBUS_ATTR_TYPE_UNDERLINE, IBUS_ATTR_UNDERLINE_SINGLE, 0,
                                   static_cast<gint>(length));
        // IBus's preedit has a caret but no selection: the caret goes to the selection's end.
        const std::int64_t caret = std::clamp<std::int64_t>(selection.location + selection.length, 0, length);
        // A preedit left behind when the focus moves is dropped, never committed: the
        // controller decides what is committed.
        ibus_engine_update_preedit_text_with_mode(engine_, preedit, static_cast<guint>(caret), TRUE,
                                                  IBUS_ENGINE_PREEDIT_CLEAR);
    }

    std::unique_ptr<platform::CandidatePanel> makeCandidatePanel(int) override {
        auto panel = std::make_unique<LookupTablePanel>(engine_, live_);
        panel_ = panel.get();
        return panel;
    }

private:
    void settingsChanged(const platform::Notification& notification) {
        std::shared_ptr<InkleafInputController> controller = controller_;
        // This controller's own menu posted it: propertyActivate sends the menu once the
        // action is done.
        if (!controller || notification.sender == controller.get()) return;
        registerProperties(*controller);
    }

    void registerProperties(const InkleafInputController& controller) {
        if (live_) ibus_engine_register_properties(engine_, propertiesFor(controller.menu()));
    }

    IBusEngine* const engine_;
    const ControllerServices* services_ = nullptr;
    bool live_ = true;
    bool secretField_ = false;
    bool preeditShown_ = false;  // a preedit was sent and not cleared since
    IbusKeyTranslator keys_;
    LookupTablePanel* panel_ = nullptr;  // owned by the controller
    std::shared_ptr<InkleafInputController> controller_;
};

EngineHost* hostOf(IBusEngine* engine) { return reinterpret_cast<InkleafEngine*>(engine)->host; }

void engineInit(GTypeInstance* instance, gpointer) {
    reinterpret_cast<InkleafEngine*>(instance)->host = nullptr;
}

void engineConstructed(GObject* object) {
    G_OBJECT_CLASS(gParentClass)->constructed(object);
    auto* engine = reinterpret_cast<InkleafEngine*>(object);
    engine->host = new EngineHost(IBUS_ENGINE(object));
    liveEngines().push_back(engine);
    engine->host->open(gServices);
}

void engineDestroy(IBusObject* object) {
    auto* engine = reinterpret_cast<InkleafEngine*>(object);
    std::erase(liveEngines(), engine);
    if (engine->host != nullptr) engine->host->close();
    IBUS_OBJECT_CLASS(gParentClass)->destroy(object);
}

void engineFinalize(GObject* object) {
    auto* engine = reinterpret_cast<InkleafEngine*>(object);
    delete engine->host;
    engine->host = nullptr;
    G_OBJECT_CLASS(gParentClass)->finalize(object);
}

gboolean engineProcessKeyEvent(IBusEngine* engine, guint keyval, guint keycode, guint state) {
    EngineRef hold(engine);
    return hostOf(engine)->processKeyEvent(keyval, keycode, state);
}

void engineFocusIn(IBusEngine* engine) {
    EngineRef hold(engine);
    hostOf(engine)->focusIn();
}

void engineFocusOut(IBusEngine* engine) {
    EngineRef hold(engine);
    hostOf(engine)->focusOut();
}

void engineSetContentType(IBusEngine* engine, guint purpose, guint) {
    EngineRef hold(engine);
    hostOf(engine)->setContentType(purpose);
}

void engineReset(IBusEngine* engine) {
    EngineRef hold(engine);
    hostOf(engine)->reset();
}

void enginePropertyActivate(IBusEngine* engine, const gchar* name, guint) {
    EngineRef hold(engine);
    hostOf(engine)->propertyActivate(name);
}

void engineCandidateClicked(IBusEngine* engine, guint index, guint, guint) {
    EngineRef hold(engine);
    hostOf(engine)->candidateClicked(index);
}

void enginePageUp(IBusEngine* engine) {
    EngineRef hold(engine);
    hostOf(engine)->pageKey(platform::VirtualKey::pageUp);
}

void enginePageDown(IBusEngine* engine) {
    EngineRef hold(engine);
    hostOf(engine)->pageKey(platform::VirtualKey::pageDown);
}

void engineClassInit(gpointer klass, gpointer) {
    gParentClass = g_type_class_peek_parent(klass);
    G_OBJECT_CLASS(klass)->constructed = engineConstructed;
    G_OBJECT_CLASS(klass)->finalize = engineFinalize;
    IBUS_OBJECT_CLASS(klass)->destroy = engineDestroy;
    IBusEngineClass* engine = IBUS_ENGINE_CLASS(klass);
    engine->process_key_event = engineProcessKeyEvent;
    engine->focus_in = engineFocusIn;
    engine->focus_out = engineFocusOut;
    engine->reset = engineReset;
    engine->set_content_type = engineSetContentType;
    engine->property_activate = enginePropertyActivate;
    engine->candidate_clicked = engineCandidateClicked;
    engine->page_up = enginePageUp;
    engine->page_down = enginePageDown;
}

}  // namespace

GType engineType() {
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(InkleafEngineClass);
        info.class_init = engineClassInit;
        info.instance_size = sizeof(InkleafEngine);
        info.instance_init = engineInit;
        return g_type_register_static(IBUS_TYPE_ENGINE, std::string(kEngineTypeName).c_str(), &info,
                                      static_cast<GTypeFlags>(0));
    }();
    return type;
}

void setEngineServices(const ControllerServices* services) { gServices = services; }

void closeAllEngines() {
    const std::vector<InkleafEngine*> engines = liveEngines();
    for (InkleafEngine* engine : engines) {
        if (engine->host != nullptr) engine->host->detach();
        ibus_object_destroy(IBUS_OBJECT(engine));
    }
}

}  // namespace inkleaf::ibus_host
