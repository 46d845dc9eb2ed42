#include "TestSupport.h"

#include "Application.h"

#include <gtest/gtest.h>

namespace {

TApplication* Application = nullptr;

class TQtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // These tests never need a display, whatever the environment says.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "ui_test";
        static char* argv[] = {name, nullptr};
        Application = new TApplication(argc, argv);
    }
    void TearDown() override {
        delete Application;
        Application = nullptr;
    }
};

[[maybe_unused]] const auto* Registered = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

struct TDestructionMarker {
    std::vector<DWORD>* Log;
    DWORD Index;
    ~TDestructionMarker() { Log->push_back(Index); }
};

} // namespace

TApplication& TestApplication() {
    return *Application;
}

std::unique_ptr<TTraffic> MakeRecord(DWORD index, std::vector<DWORD>* destroyed) {
    MIB_IFROW row{};
    row.dwIndex = index;
    auto record = std::make_unique<TTraffic>(row, TMibIPAddrArray{}, TTrafficEvent{});
    if (destroyed) {
        const std::shared_ptr<TDestructionMarker> marker(new TDestructionMarker{destroyed, index});
        record->OnPause.Handler = [marker](TTraffic*) {};
    }
    return record;
}
