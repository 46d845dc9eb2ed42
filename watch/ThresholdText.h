#pragma once

// The threshold as everything that shows or logs it gives it: in the unit the
// user chose, in the picture of the program's amounts ("3,000.00 B/s",
// "50.00 KB/s", "2.00 MB/s"), so the log, the notification, the graph and the
// events file say the same as the window.

#include "Settings.h"
#include "TrafficUnit.h"

#include <cstdint>
#include <string>

std::string ThresholdText(std::uint64_t bytesPerSecond, TSpeedUnit unit,
                          const TFormatSettings& format);
