// Every fake a controller needs, on one call log, over a scratch data folder.
#pragma once

#include "call_log.h"
#include "fakes.h"
#include "input_controller.h"
#include "settings_store.h"

namespace inkleaf::testing {

struct FakeEnvironment {
    CallLog log;
    ScratchFileLocations locations;
    InkleafSettingsStore store{locations};
    FakeNotificationCenter notifications{log};
    FakeApplication application{log};
    FakeAlertPresenter alerts{log};
    FakeSavePanelService savePanels{log};
    FakeWorkspace workspace{log};
    FakeWindowPresenter windows{log};
    FakeClock clock;
    FakeInputMethodServer server{log};
    FakeTextClient client{log};

    // The services of a controller that talks to `engine`.
    ControllerServices servicesWith(const EngineLibrary& engine) {
        return ControllerServices{store, engine, notifications, application, alerts, savePanels, workspace,
                                  windows, clock};
    }
};

}  // namespace inkleaf::testing
