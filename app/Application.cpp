/*
 * Catches what event handlers throw: notify passes the exception to ReportError, which gives it to
 * the main window, or prints it to stderr when there is no window or the window's reporting itself
 * throws.
 */
#include "Application.h"

#include "MainFormUnit.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace {

void ReportError(QObject* receiver, const std::exception& error) noexcept {
    try {
        if (MainForm) {
            MainForm->ApplicationEvents1Exception(receiver, error);
            return;
        }
    } catch (...) {
        // The log itself failed; fall back to the terminal below.
    }
    std::fprintf(stderr, "dunvelo: %s\n", error.what());
}

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ReportError(receiver, error);
    } catch (...) {
        ReportError(receiver, std::runtime_error("Unknown error"));
    }
    // An event whose handler threw is reported as not handled.
    return false;
}
