/*
 * Connects the process to the IBus daemon and keeps that connection and the engine factory alive
 * for as long as the server object lives. connect makes the bus, registers the engine type with a
 * factory, then requests the component name; any failure releases what was made and returns
 * nullptr. The constructor routes the bus's disconnection to the caller's callback, and the
 * destructor unhooks it before closing every engine and releasing the factory and bus.
 */
#include "ibus_server.h"

#include <ibus.h>

#include <string>
#include <utility>

#include "ibus_engine.h"

namespace inkleaf::ibus_host {

std::unique_ptr<IbusInputMethodServer> IbusInputMethodServer::connect(std::string_view componentName,
                                                                      std::function<void()> onDisconnected) {
    IBusBus* bus = ibus_bus_new();
    if (bus == nullptr) return nullptr;
    if (!ibus_bus_is_connected(bus)) {
        g_object_unref(bus);
        return nullptr;
    }
    // The factory must be in place before the name is ours: the daemon asks for an
    // engine as soon as it sees the name.
    IBusFactory* factory = ibus_factory_new(ibus_bus_get_connection(bus));
    // Sinking a floating reference makes the single g_object_unref on the failure path or in the
    // destructor balance it.
    if (g_object_is_floating(factory)) g_object_ref_sink(factory);
    ibus_factory_add_engine(factory, std::string(kEngineName).c_str(), engineType());
    const guint reply = ibus_bus_request_name(bus, std::string(componentName).c_str(),
                                              IBUS_BUS_NAME_FLAG_DO_NOT_QUEUE);
    // ALREADY_OWNER counts as success too; any other reply, such as the name being held by another
    // connection, fails and frees the factory and bus.
    if (reply != IBUS_BUS_REQUEST_NAME_REPLY_PRIMARY_OWNER && reply != IBUS_BUS_REQUEST_NAME_REPLY_ALREADY_OWNER) {
        ibus_object_destroy(IBUS_OBJECT(factory));
        g_object_unref(factory);
        g_object_unref(bus);
        return nullptr;
    }
    return std::unique_ptr<IbusInputMethodServer>(new IbusInputMethodServer(bus, factory, std::move(onDisconnected)));
}

IbusInputMethodServer::IbusInputMethodServer(IBusBus* bus, IBusFactory* factory, std::function<void()> onDisconnected)
    : bus_(bus), factory_(factory), onDisconnected_(std::move(onDisconnected)) {
    disconnectedHandler_ = g_signal_connect_swapped(
        bus_, "disconnected", G_CALLBACK(+[](IbusInputMethodServer* self) {
            if (self->onDisconnected_) self->onDisconnected_();
        }),
        this);
}

IbusInputMethodServer::~IbusInputMethodServer() {
    // Disconnecting first keeps a late "disconnected" signal from calling into an object that is
    // being torn down.
    g_signal_handler_disconnect(bus_, disconnectedHandler_);
    closeAllEngines();
    ibus_object_destroy(IBUS_OBJECT(factory_));
    g_object_unref(factory_);
    g_object_unref(bus_);
}

std::unique_ptr<platform::CandidatePanel> IbusInputMethodServer::makeCandidatePanel(int) { return nullptr; }

}  // namespace inkleaf::ibus_host
