#pragma once

// The few system calls the events file makes, one implementation per platform
// (EventsFileSystem_linux.cpp, EventsFileSystem_windows.cpp, picked by CMake).
// Every call reports failure as the system's own reason, ready to be shown
// ("Permission denied"), and success as an empty text; nothing here throws for
// a failing call. Paths are UTF-8.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace EventsFileSystem {

// A file opened for appending, closed when its owner goes. Writes always land
// at the end of the file, wherever another writer left it.
class TAppendFile {
public:
    TAppendFile() = default;
    ~TAppendFile() { Close(); }
    TAppendFile(const TAppendFile&) = delete;
    TAppendFile& operator=(const TAppendFile&) = delete;

    // Opens path, creating the file (readable by its owner alone) and its
    // missing directories (on Linux with mode 0700, as the state directory
    // wants). created says whether the file was made now, so that its
    // directory entry still has to reach the disk.
    std::string Open(const std::string& path, bool& created);
    void Close();

    std::string Size(std::uintmax_t& size) const;
    // Writes all of bytes, or stops at the first error; written tells how many
    // bytes went out either way.
    std::string Write(std::string_view bytes, std::size_t& written);
    // Cuts the file back to size, to take a part written before an error off.
    std::string Truncate(std::uintmax_t size);
    // Flushes what was written to the disk itself.
    std::string Sync();

private:
    std::intptr_t Handle = -1; // a descriptor on Linux, a HANDLE on Windows
};

// Renames from to to, replacing to when it exists.
std::string Replace(const std::string& from, const std::string& to);
// Flushes the entries of the directory that holds path to the disk, where the
// system has such a thing (Linux); does nothing elsewhere.
std::string SyncDirectoryOf(const std::string& path);
// The local time of a moment; false when the system cannot tell it.
bool LocalTime(std::time_t moment, std::tm& local);

} // namespace EventsFileSystem
