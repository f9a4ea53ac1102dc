// The IBus engine: one per engine IBus asks the factory for, each owning one input
// controller. The engine object is the controller's client (commit and preedit text
// go out as the engine's signals) and owns its candidate panel (IBus's lookup table).
// The controller's menu goes out as the engine's properties on focus, after a menu
// action and whenever "InkleafSettingsChanged" is posted in the process.
#pragma once

#include <glib-object.h>

#include <string_view>

#include "input_controller.h"

namespace inkleaf::ibus_host {

// The engine's GObject type name: the name the input controller class is known by.
inline constexpr std::string_view kEngineTypeName = "InkleafInputController";
// The engine's name in the component description and in IBus's engine lists.
inline constexpr std::string_view kEngineName = "inkleaf";
inline constexpr std::string_view kEngineLongName = "墨笺拼音";
inline constexpr std::string_view kEngineLanguage = "zh_CN";
inline constexpr std::string_view kEngineLayout = "us";

// Registers the engine type on first use and gives it.
GType engineType();

// The services each engine's controller is made with. IBus makes engines by type,
// with no arguments of ours, so they find their services here. Set before the first
// engine is made; the services must outlive every engine (see closeAllEngines).
// Without services an engine has no controller and leaves every key to the client.
void setEngineServices(const ControllerServices* services);

// Tears every live engine down: each controller hears that its client is closing and
// is released; nothing more is sent on the bus, which may be gone already.
void closeAllEngines();

}  // namespace inkleaf::ibus_host
