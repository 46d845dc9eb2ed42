#pragma once

// The program's application object. Its one addition to QApplication is the
// backstop of the error hook: an exception that escapes any event handler is
// written to the main window's event log and the program keeps running.

#include <QApplication>

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
