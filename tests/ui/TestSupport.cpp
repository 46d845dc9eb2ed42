/*
 * Registers a global GoogleTest environment that builds the one application object before the
 * first test and deletes it after the last; TestApplication hands it out by reference, so it may
 * be called only between those two points.
 */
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
        // Static, because Qt's application object needs its arguments to outlive this call.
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

} // namespace

TApplication& TestApplication() {
    return *Application;
}
