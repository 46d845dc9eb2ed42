#pragma once

// ALSA for one test process: writes an asound.conf into its own temporary
// directory and points ALSA_CONFIG_PATH at it, so that whatever the process
// plays to the "default" device is written, as raw interleaved samples in the
// format it was played in, to OutPath(). Nothing reaches a sound card.
//
//     AlsaFile alsa;                          // unpaced: playing returns at once
//     PlaySoundFile(wav);
//     std::string bytes = alsa.Output();      // "" when nothing was played
//
//     JackDummy jack;                         // paced like a real device
//     AlsaFile alsa(jack.ServerName());       // same file, played through JACK
//
// alsa-lib rereads its configuration when ALSA_CONFIG_PATH changes, so
// several AlsaFile objects may follow one another in one process. The previous
// value of ALSA_CONFIG_PATH is put back when the object goes out of scope.
// Needs: libasound2; for the JACK variant jackd2 and libasound2-plugins.

#include "TempDir.h"
#include "TestFiles.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

class AlsaFile {
public:
    // Without a JACK server the file plugin's slave is the null device, which
    // takes samples as fast as they come.
    explicit AlsaFile(const std::string& jackServer = "") : dir_("alsa") {
        std::string slave = "{ type null }";
        if (!jackServer.empty()) {
            // The JACK plugin finds its server through JACK_DEFAULT_SERVER
            // (set by JackDummy); plug adapts rate and channels to the ports.
            slave = "{ type plug slave.pcm { type jack playback_ports { 0 system:playback_1 "
                    "1 system:playback_2 } } }";
        }
        std::ofstream conf(dir_.File("asound.conf"));
        conf << "pcm.!default {\n"
             << "    type file\n"
             << "    file \"" << OutPath() << "\"\n"
             << "    format \"raw\"\n"
             << "    slave.pcm " << slave << "\n"
             << "}\n";
        conf.close();
        if (!conf) {
            throw std::runtime_error("cannot write " + dir_.File("asound.conf"));
        }
        configPath_.emplace("ALSA_CONFIG_PATH", ConfigPath());
    }
    AlsaFile(const AlsaFile&) = delete;
    AlsaFile& operator=(const AlsaFile&) = delete;

    std::string ConfigPath() const { return dir_.File("asound.conf"); }

    // Where the played samples go. The file plugin creates it anew each time
    // the device is opened and configured for playing: it holds the last
    // sound only.
    std::string OutPath() const { return dir_.File("out.raw"); }

    // The samples of the last sound played ("" when the file does not exist).
    std::string Output() const { return ReadFile(OutPath()); }

    // The temporary directory, for other files of the test.
    const TempDir& Dir() const { return dir_; }

private:
    TempDir dir_;
    std::optional<ScopedEnv> configPath_;
};
