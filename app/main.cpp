// Start-up: the command line, the application, its one window, and the event loop.
#include "Application.h"
#include "CommandLine.h"
#include "EventsFile.h"
#include "MainFormUnit.h"
#include "StartSettings.h"
#include "version.h"

#include <QTimer>

#include <cstdio>
#include <utility>
#include <variant>

int main(int argc, char** argv) {
    // Read before QApplication exists, so that --help, --version and a bad
    // value answer without a display.
    TCommandLine commandLine = ParseCommandLine(argc, argv);
    if (const auto* exit = std::get_if<TCommandLineExit>(&commandLine)) {
        std::fputs(exit->Text.c_str(), exit->Status == 0 ? stdout : stderr);
        return exit->Status;
    }
    StartOptions = std::get<TOptions>(std::move(commandLine));

    TApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dunvelo"));
    QApplication::setApplicationDisplayName(QStringLiteral("dunvelo"));
    QApplication::setApplicationVersion(QStringLiteral(DUNVELO_PRODUCT_VERSION));
    // Lets the desktop match the window to its entry (and icon).
    QApplication::setDesktopFileName(QStringLiteral(DUNVELO_APP_ID));

    TMainForm form;
    MainForm = &form;
    QApplication::setWindowIcon(form.windowIcon());
    form.UseSettings(LoadStartSettings(StartOptions, DefaultSettingsPath()), StartOptions);
    form.Watch().RecordEventsTo(DefaultEventsFilePath());
    form.show();
    if (StartOptions.Start)
        QTimer::singleShot(0, &form, [&form] { form.Button1Click(); });
    const int result = application.exec();
    MainForm = nullptr;
    return result;
}
