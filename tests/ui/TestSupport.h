#pragma once

// What the window's tests share: the application object, created once for the
// whole run.

#include <QString>

#include <ostream>

class TApplication;
TApplication& TestApplication();

// Lets GoogleTest print texts in its failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
