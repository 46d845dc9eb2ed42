#pragma once

// What the settings tests share: a file written whole, and settings with every
// value away from its default.

#include "Settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

// Every setting away from its default.
inline TSettings Changed() {
    TSettings settings;
    settings.LowSpeed = 20 * 1024 * 1024;
    settings.LowSpeedUnit = TSpeedUnit::Megabytes;
    settings.AlertAfter = 10;
    settings.LogCurrentSpeed = true;
    settings.StayOnTop = true;
    settings.Action = TAlertAction::Hibernate;
    settings.PowerOffDelay = 0;
    settings.Interface = "Ethernet 2";
    settings.WindowX = -32768;
    settings.WindowY = 32767;
    settings.ShowDetails = true;
    settings.WaitForDownload = false;
    return settings;
}
