#pragma once

// What the window's tests share: the application object (created once for the
// whole run) and records whose destruction can be observed.

#include "TrafficUnit.h"

#include <QString>

#include <memory>
#include <ostream>
#include <vector>

class TApplication;
TApplication& TestApplication();

// A record for interface `index`. When `destroyed` is given, the record appends
// `index` to it as it is destroyed (its OnPause handler holds the marker, and
// handlers die with their record).
std::unique_ptr<TTraffic> MakeRecord(DWORD index, std::vector<DWORD>* destroyed = nullptr);

// Lets GoogleTest print texts in its failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
