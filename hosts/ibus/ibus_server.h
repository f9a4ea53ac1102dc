// The process's registration with IBus: a connection to the IBus daemon, the engine
// factory served on it, and the component's name requested on the bus. The daemon
// then asks the factory for one engine at a time (each with its own controller).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "input_method_server.h"

typedef struct _IBusBus IBusBus;
typedef struct _IBusFactory IBusFactory;

namespace inkleaf::ibus_host {

class IbusInputMethodServer : public platform::InputMethodServer {
public:
    // Connects to the daemon IBus's own rules name (IBUS_ADDRESS, else the address file
    // of this session), serves the factory with the engine type and requests
    // `componentName`. nullptr when the daemon cannot be reached or the name is taken.
    // `onDisconnected` runs on the main loop if the daemon goes away later.
    static std::unique_ptr<IbusInputMethodServer> connect(std::string_view componentName,
                                                          std::function<void()> onDisconnected);
    ~IbusInputMethodServer() override;
    IbusInputMethodServer(const IbusInputMethodServer&) = delete;
    IbusInputMethodServer& operator=(const IbusInputMethodServer&) = delete;

    // Every engine makes the panel it shows candidates in; the process has none of its
    // own to give: always null.
    std::unique_ptr<platform::CandidatePanel> makeCandidatePanel(int panelType) override;

private:
    IbusInputMethodServer(IBusBus* bus, IBusFactory* factory, std::function<void()> onDisconnected);

    IBusBus* bus_;
    IBusFactory* factory_;
    std::function<void()> onDisconnected_;
    unsigned long disconnectedHandler_ = 0;
};

}  // namespace inkleaf::ibus_host
