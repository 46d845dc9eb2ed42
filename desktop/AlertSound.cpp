// The alert sound on Linux: libsndfile decodes the file, alsa-lib plays it to
// the "default" device as signed 16-bit samples at the file's own rate and
// channel count.
//
// The device is opened non-blocking so that every wait in the write loop is
// ours and bounded: a device that stops taking samples (a stuck sound server, a
// sink that never drains) is given up after StallLimit without progress, and
// the whole sound after its own length plus DeadlineSlack. Opening and closing
// a device can block inside a plugin as well (the JACK plugin waits for its
// server without a timeout), so the device is driven on a worker thread and
// the caller waits for it only until the deadline plus CloseAllowance. A
// worker left behind that way keeps the device: later sounds stay silent
// until it has come back, so at most one thread is ever stuck.
//
// Both libraries are loaded when the first sound is played, not when the
// program starts: libsndfile brings six codec libraries with it, and mapping
// and relocating those eight libraries, with the longer symbol search they
// gave every library Qt loads after them, took about a twentieth of the
// instructions before the window's first paint, for a sound that most runs
// play once, at the end, if at all. The functions used are looked up once,
// each at the symbol version that linking against the library would bind,
// into one table; when a library or one of its functions is missing, every
// sound is silent, as for a file that cannot be played.

#include "AlertSound.h"

#include "UniqueFd.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto StallLimit = std::chrono::seconds(3);
constexpr auto DeadlineSlack = std::chrono::seconds(5);
constexpr auto CloseAllowance = std::chrono::seconds(2);
constexpr int WaitStepMs = 100;
constexpr sf_count_t ChunkFrames = 4096;
constexpr int MaxChannels = 32;
// The highest rate sound devices play. A file that claims more is not a sound
// anyone can hear, and alsa-lib would size its buffers for it: a rate of
// 2^31 - 1 maps gigabytes of memory for each play.
constexpr int MaxRate = 768000;
constexpr unsigned BufferTimeUs = 250000;
constexpr unsigned PeriodTimeUs = 50000;

// The functions of both libraries this file calls, with the symbol version
// each has in the library's version script (what linking against the library
// would bind). Exact versions matter for alsa-lib, which also exports older
// variants of the _near calls with other signatures.
#define DUNVELO_SNDFILE_FUNCTIONS(F)                                                               \
    F(sf_open_fd, "libsndfile.so.1.0")                                                             \
    F(sf_close, "libsndfile.so.1.0")                                                               \
    F(sf_command, "libsndfile.so.1.0")                                                             \
    F(sf_readf_short, "libsndfile.so.1.0")                                                         \
    F(sf_readf_float, "libsndfile.so.1.0")
#define DUNVELO_ALSA_FUNCTIONS(F)                                                                  \
    F(snd_lib_error_set_handler, "ALSA_0.9")                                                       \
    F(snd_pcm_open, "ALSA_0.9")                                                                    \
    F(snd_pcm_close, "ALSA_0.9")                                                                   \
    F(snd_pcm_hw_params_malloc, "ALSA_0.9")                                                        \
    F(snd_pcm_hw_params_free, "ALSA_0.9")                                                          \
    F(snd_pcm_hw_params_copy, "ALSA_0.9")                                                          \
    F(snd_pcm_hw_params_any, "ALSA_0.9")                                                           \
    F(snd_pcm_hw_params_set_access, "ALSA_0.9")                                                    \
    F(snd_pcm_hw_params_set_format, "ALSA_0.9")                                                    \
    F(snd_pcm_hw_params_set_channels, "ALSA_0.9")                                                  \
    F(snd_pcm_hw_params_set_rate_near, "ALSA_0.9.0rc4")                                            \
    F(snd_pcm_hw_params_set_period_time_near, "ALSA_0.9.0rc4")                                     \
    F(snd_pcm_hw_params_set_buffer_time_near, "ALSA_0.9.0rc4")                                     \
    F(snd_pcm_hw_params, "ALSA_0.9")                                                               \
    F(snd_pcm_get_params, "ALSA_0.9")                                                              \
    F(snd_pcm_sw_params_malloc, "ALSA_0.9")                                                        \
    F(snd_pcm_sw_params_free, "ALSA_0.9")                                                          \
    F(snd_pcm_sw_params_current, "ALSA_0.9")                                                       \
    F(snd_pcm_sw_params_set_start_threshold, "ALSA_0.9")                                           \
    F(snd_pcm_sw_params_set_avail_min, "ALSA_0.9")                                                 \
    F(snd_pcm_sw_params, "ALSA_0.9")                                                               \
    F(snd_pcm_writei, "ALSA_0.9")                                                                  \
    F(snd_pcm_wait, "ALSA_0.9")                                                                    \
    F(snd_pcm_drain, "ALSA_0.9")                                                                   \
    F(snd_pcm_drop, "ALSA_0.9")                                                                    \
    F(snd_pcm_state, "ALSA_0.9")                                                                   \
    F(snd_pcm_delay, "ALSA_0.9")                                                                   \
    F(snd_pcm_prepare, "ALSA_0.9")                                                                 \
    F(snd_pcm_resume, "ALSA_0.9")

// One pointer per function, named as the library names it, typed from its
// declaration in the library's header.
struct TSoundLibraries {
#define DUNVELO_MEMBER(name, version) decltype(&::name) name = nullptr;
    DUNVELO_SNDFILE_FUNCTIONS(DUNVELO_MEMBER)
    DUNVELO_ALSA_FUNCTIONS(DUNVELO_MEMBER)
#undef DUNVELO_MEMBER
};

template <typename Function>
bool Find(void* library, Function& function, const char* name, const char* version) {
    function = reinterpret_cast<Function>(::dlvsym(library, name, version));
    return function != nullptr;
}

// Loads both libraries and fills the table; nullptr when a library (or one
// that it needs) cannot be loaded, or lacks a function.
const TSoundLibraries* LoadSoundLibraries() {
    void* const sndfile = ::dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
    void* const alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    static TSoundLibraries table;
    bool found = sndfile != nullptr && alsa != nullptr;
    if (found) {
#define DUNVELO_FIND_IN_SNDFILE(name, version)                                                     \
    found = Find(sndfile, table.name, #name, version) && found;
#define DUNVELO_FIND_IN_ALSA(name, version) found = Find(alsa, table.name, #name, version) && found;
        DUNVELO_SNDFILE_FUNCTIONS(DUNVELO_FIND_IN_SNDFILE)
        DUNVELO_ALSA_FUNCTIONS(DUNVELO_FIND_IN_ALSA)
#undef DUNVELO_FIND_IN_SNDFILE
#undef DUNVELO_FIND_IN_ALSA
    }
    if (found) {
        return &table;
    }
    for (void* library : {sndfile, alsa}) {
        if (library != nullptr) {
            ::dlclose(library);
        }
    }
    return nullptr;
}

// The table, loaded by the first caller; nullptr for the whole run when it
// could not be. Neither library is unloaded again: a worker left behind by a
// stuck device may still be inside one of them.
const TSoundLibraries* SoundLibraries() {
    static const TSoundLibraries* const loaded = LoadSoundLibraries();
    return loaded;
}

// The loaded table; only for code that runs after PlaySoundFile found it.
const TSoundLibraries& Sound() {
    return *SoundLibraries();
}

// alsa-lib reports its errors on stderr unless told otherwise; this program
// keeps a failing device silent.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
    static std::once_flag once;
    std::call_once(once, [] { Sound().snd_lib_error_set_handler(IgnoreAlsaError); });
}

struct SndfileCloser {
    void operator()(SNDFILE* file) const { Sound().sf_close(file); }
};
using UniqueSndfile = std::unique_ptr<SNDFILE, SndfileCloser>;

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { Sound().snd_pcm_close(pcm); }
};
using UniquePcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

// Full scale maps to 32768 and rounds half up, then clips: the same mapping as
// the usual tools' undithered conversion to 16 bits.
int16_t ToS16(float sample) {
    if (std::isnan(sample)) {
        return 0;
    }
    const double scaled = std::floor(static_cast<double>(sample) * 32768.0 + 0.5);
    return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

// A WAV file opened for reading, handing out interleaved 16-bit frames.
class WavSource {
public:
    // Accepts only regular files in a WAV container. The file is opened
    // without blocking first, so a FIFO or device named like the sound cannot
    // hold the caller.
    bool Open(const std::string& fileName) {
        const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        fd_.Reset(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            return false;
        }
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            return false;
        }
        file_.reset(Sound().sf_open_fd(fd, SFM_READ, &info_, SF_FALSE));
        if (!file_) {
            return false;
        }
        const int major = info_.format & SF_FORMAT_TYPEMASK;
        if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) {
            return false;
        }
        if (info_.channels < 1 || info_.channels > MaxChannels || info_.samplerate < 1 ||
            info_.samplerate > MaxRate) {
            return false;
        }
        // 16-bit sources are copied as they are; everything else is read as
        // floats and converted here, because libsndfile's own conversion to
        // shorts silences float files and rescales quiet ones.
        readShorts_ = (info_.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
        Sound().sf_command(file_.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
        return true;
    }

    unsigned Channels() const { return static_cast<unsigned>(info_.channels); }
    unsigned Rate() const { return static_cast<unsigned>(info_.samplerate); }

    std::chrono::milliseconds Length() const {
        const double seconds = static_cast<double>(std::max<sf_count_t>(info_.frames, 0)) /
                               static_cast<double>(info_.samplerate);
        return std::chrono::milliseconds(static_cast<int64_t>(std::min(seconds, 1e9) * 1000.0));
    }

    // Reads up to ChunkFrames frames into out; returns the number of frames,
    // 0 at the end of the readable data.
    sf_count_t Read(std::vector<int16_t>& out) {
        const size_t samples = static_cast<size_t>(ChunkFrames) * Channels();
        out.resize(samples);
        if (readShorts_) {
            return std::max<sf_count_t>(
                Sound().sf_readf_short(file_.get(), out.data(), ChunkFrames), 0);
        }
        floats_.resize(samples);
        const sf_count_t frames = std::max<sf_count_t>(
            Sound().sf_readf_float(file_.get(), floats_.data(), ChunkFrames), 0);
        std::transform(floats_.begin(), floats_.begin() + frames * Channels(), out.begin(), ToS16);
        return frames;
    }

private:
    TUniqueFd fd_;
    UniqueSndfile file_;
    SF_INFO info_{};
    bool readShorts_ = false;
    std::vector<float> floats_;
};

// Parameter sets of alsa-lib, freed with their owner. The headers' alloca
// macros would call the library directly, before it is loaded.
struct HwParamsFree {
    void operator()(snd_pcm_hw_params_t* params) const { Sound().snd_pcm_hw_params_free(params); }
};
using UniqueHwParams = std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree>;

struct SwParamsFree {
    void operator()(snd_pcm_sw_params_t* params) const { Sound().snd_pcm_sw_params_free(params); }
};
using UniqueSwParams = std::unique_ptr<snd_pcm_sw_params_t, SwParamsFree>;

UniqueHwParams NewHwParams() {
    snd_pcm_hw_params_t* params = nullptr;
    return UniqueHwParams(Sound().snd_pcm_hw_params_malloc(&params) == 0 ? params : nullptr);
}

UniqueSwParams NewSwParams() {
    snd_pcm_sw_params_t* params = nullptr;
    return UniqueSwParams(Sound().snd_pcm_sw_params_malloc(&params) == 0 ? params : nullptr);
}

// Narrows one hardware parameter if the device allows it; a device that does
// not (the JACK plugin fixes its own buffer) keeps its choice.
template <typename Setter> void TryNarrow(snd_pcm_hw_params_t* hw, Setter setter) {
    const UniqueHwParams trial = NewHwParams();
    if (!trial) {
        return;
    }
    Sound().snd_pcm_hw_params_copy(trial.get(), hw);
    if (setter(trial.get()) >= 0) {
        Sound().snd_pcm_hw_params_copy(hw, trial.get());
    }
}

bool Configure(snd_pcm_t* pcm, unsigned channels, unsigned rate) {
    const TSoundLibraries& alsa = Sound();
    const UniqueHwParams hwParams = NewHwParams();
    snd_pcm_hw_params_t* const hw = hwParams.get();
    // The _near call, because an exact request for 22050 Hz can be refused
    // through a converting plugin that would still play it at that rate.
    if (!hw || alsa.snd_pcm_hw_params_any(pcm, hw) < 0 ||
        alsa.snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        alsa.snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16) < 0 ||
        alsa.snd_pcm_hw_params_set_channels(pcm, hw, channels) < 0 ||
        alsa.snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr) < 0) {
        return false;
    }
    TryNarrow(hw, [pcm, &alsa](snd_pcm_hw_params_t* trial) {
        unsigned periodTime = PeriodTimeUs;
        return alsa.snd_pcm_hw_params_set_period_time_near(pcm, trial, &periodTime, nullptr);
    });
    TryNarrow(hw, [pcm, &alsa](snd_pcm_hw_params_t* trial) {
        unsigned bufferTime = BufferTimeUs;
        return alsa.snd_pcm_hw_params_set_buffer_time_near(pcm, trial, &bufferTime, nullptr);
    });
    if (alsa.snd_pcm_hw_params(pcm, hw) < 0) {
        return false;
    }

    snd_pcm_uframes_t bufferSize = 0;
    snd_pcm_uframes_t periodSize = 0;
    if (alsa.snd_pcm_get_params(pcm, &bufferSize, &periodSize) < 0 || periodSize == 0) {
        return false;
    }
    const UniqueSwParams swParams = NewSwParams();
    snd_pcm_sw_params_t* const sw = swParams.get();
    // Start once the buffer is full, so a slow first read cannot underrun.
    return sw && alsa.snd_pcm_sw_params_current(pcm, sw) >= 0 &&
           alsa.snd_pcm_sw_params_set_start_threshold(pcm, sw,
                                                      bufferSize / periodSize * periodSize) >= 0 &&
           alsa.snd_pcm_sw_params_set_avail_min(pcm, sw, periodSize) >= 0 &&
           alsa.snd_pcm_sw_params(pcm, sw) >= 0;
}

// Plays frames to a non-blocking device, never waiting past the deadline or
// longer than StallLimit without the device taking anything.
class Playback {
public:
    Playback(snd_pcm_t* pcm, unsigned channels, Clock::time_point deadline)
        : pcm_(pcm), channels_(channels), deadline_(deadline), lastProgress_(Clock::now()) {}

    bool Write(const int16_t* data, snd_pcm_uframes_t frames) {
        while (frames > 0) {
            if (GaveUp()) {
                return false;
            }
            const snd_pcm_sframes_t written = Sound().snd_pcm_writei(pcm_, data, frames);
            if (written > 0) {
                data += static_cast<size_t>(written) * channels_;
                frames -= static_cast<snd_pcm_uframes_t>(written);
                lastProgress_ = Clock::now();
            } else if (written == 0 || written == -EAGAIN) {
                if (Sound().snd_pcm_wait(pcm_, WaitStepMs) < 0) {
                    // The error shows again at the next write, which recovers
                    // from it; pause so a broken device does not spin.
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            } else if (!Recover(static_cast<int>(written))) {
                return false;
            }
        }
        return true;
    }

    // Waits until everything written has been played, within the same limits;
    // false when it gave up.
    bool Drain() {
        if (Sound().snd_pcm_drain(pcm_) != -EAGAIN) {
            return true;
        }
        snd_pcm_sframes_t lastDelay = -1;
        while (Sound().snd_pcm_state(pcm_) == SND_PCM_STATE_DRAINING && !GaveUp()) {
            // Asking for the delay also moves the plugin's pointers on, which
            // is what ends the draining state.
            snd_pcm_sframes_t delay = 0;
            if (Sound().snd_pcm_delay(pcm_, &delay) == 0 && (lastDelay < 0 || delay < lastDelay)) {
                lastDelay = delay;
                lastProgress_ = Clock::now();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Sound().snd_pcm_state(pcm_) != SND_PCM_STATE_DRAINING;
    }

private:
    bool GaveUp() const {
        const auto now = Clock::now();
        return now >= deadline_ || now - lastProgress_ >= StallLimit;
    }

    // Underruns and suspends are picked up again without the blocking retry
    // loop of snd_pcm_recover; anything else ends the sound.
    bool Recover(int error) {
        if (error == -ESTRPIPE && Sound().snd_pcm_resume(pcm_) == 0) {
            return true;
        }
        if (error == -EPIPE || error == -ESTRPIPE) {
            return Sound().snd_pcm_prepare(pcm_) == 0;
        }
        return false;
    }

    snd_pcm_t* pcm_;
    unsigned channels_;
    Clock::time_point deadline_;
    Clock::time_point lastProgress_;
};

// What the caller and the worker playing a sound share.
struct Job {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false; // the caller may return
    bool finished = false; // the worker no longer holds the device

    void Set(bool finishedNow) {
        std::lock_guard lock(mutex);
        released = true;
        finished = finished || finishedNow;
        changed.notify_all();
    }
};

// The last job whose caller stopped waiting, kept until its worker finishes.
std::mutex abandonedMutex;
std::shared_ptr<Job> abandoned;

bool DeviceHeldByAbandonedJob() {
    std::lock_guard lock(abandonedMutex);
    if (!abandoned) {
        return false;
    }
    std::lock_guard jobLock(abandoned->mutex);
    return !abandoned->finished;
}

void Play(WavSource& source, Clock::time_point deadline, Job& job) {
    snd_pcm_t* rawPcm = nullptr;
    if (Sound().snd_pcm_open(&rawPcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        return;
    }
    UniquePcm pcm(rawPcm);
    if (!Configure(pcm.get(), source.Channels(), source.Rate())) {
        return;
    }

    Playback playback(pcm.get(), source.Channels(), deadline);
    std::vector<int16_t> chunk;
    bool played = true;
    while (played) {
        const sf_count_t frames = source.Read(chunk);
        if (frames == 0) {
            break;
        }
        played = playback.Write(chunk.data(), static_cast<snd_pcm_uframes_t>(frames));
    }
    if (!played || !playback.Drain()) {
        // The device has stopped taking samples; closing it may now block as
        // well, so let the caller go first.
        Sound().snd_pcm_drop(pcm.get());
        job.Set(false);
    }
}

} // namespace

void PlaySoundFile(const std::string& fileName) {
    if (SoundLibraries() == nullptr) {
        return;
    }
    auto source = std::make_shared<WavSource>();
    if (!source->Open(fileName) || DeviceHeldByAbandonedJob()) {
        return;
    }
    SilenceAlsa();

    const auto deadline = Clock::now() + source->Length() + DeadlineSlack;
    auto job = std::make_shared<Job>();
    try {
        std::thread([source, deadline, job] {
            Play(*source, deadline, *job);
            job->Set(true);
        }).detach();
    } catch (const std::system_error&) {
        return;
    }

    std::unique_lock lock(job->mutex);
    job->changed.wait_until(lock, deadline + CloseAllowance, [&job] { return job->released; });
    if (!job->finished) {
        lock.unlock();
        std::lock_guard abandonedLock(abandonedMutex);
        abandoned = job;
    }
}
