// Start-up: the application, its one window, and the event loop.
#include "Application.h"
#include "MainFormUnit.h"
#include "version.h"

int main(int argc, char** argv) {
    TApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dunvelo"));
    QApplication::setApplicationDisplayName(QStringLiteral("dunvelo"));
    QApplication::setApplicationVersion(QStringLiteral(DUNVELO_PRODUCT_VERSION));
    // Lets the desktop match the window to its entry (and icon).
    QApplication::setDesktopFileName(QStringLiteral(DUNVELO_APP_ID));

    TMainForm form;
    MainForm = &form;
    QApplication::setWindowIcon(form.windowIcon());
    form.show();
    const int result = application.exec();
    MainForm = nullptr;
    return result;
}
