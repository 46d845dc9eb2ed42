#pragma once

// A JACK server on the dummy backend: a sound device that takes samples at
// the real rate (44.1 kHz, 256-frame periods) without any hardware, for tests
// that check that playing takes as long as the sound. Use it with AlsaFile:
//
//     JackDummy jack;                    // throws when it does not come up
//     AlsaFile alsa(jack.ServerName());
//     ... play; jack.Pause(); jack.Resume();
//
// The server runs under a name of its own, with HOME in a private directory,
// and is stopped by its pid when the object goes out of scope (or by the
// kernel when the test process dies).
// It sets JACK_DEFAULT_SERVER to its name and JACK_NO_START_SERVER=1 for this
// process, so JACK clients here find it and never start a server of their own;
// both are put back afterwards.
//
// JACK servers and clients share /dev/shm/jack-shm-registry, and the JACK
// library of a process keeps the registry it first attached to. So the first
// JackDummy of a process takes an flock on /dev/shm and keeps it until the
// process ends (test processes that use JACK take turns; each waits up to a
// minute), and a registry that process created is removed when it exits.
// Needs jackd2 (and libasound2-plugins for the ALSA side).

#include "ChildProcess.h"
#include "TempDir.h"

#include <memory>
#include <optional>
#include <string>

class JackDummy {
public:
    JackDummy();
    ~JackDummy();
    JackDummy(const JackDummy&) = delete;
    JackDummy& operator=(const JackDummy&) = delete;

    const std::string& ServerName() const { return name_; }
    pid_t Pid() const { return server_ ? server_->Pid() : -1; }

    // Freezes the server (SIGSTOP): a device that stops taking samples.
    void Pause() const;
    // Lets a frozen server go on (SIGCONT).
    void Resume() const;
    // Stops the server now; the destructor does the same.
    void Stop();

private:
    void Release();

    TempDir dir_;
    std::string name_;
    std::optional<std::string> previousServer_;
    std::optional<std::string> previousNoStart_;
    std::unique_ptr<ChildProcess> server_;
};
