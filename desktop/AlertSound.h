#pragma once

// Plays a sound file to the default audio device and returns when it has been
// played to its end. Only WAV files are played (any sample encoding libsndfile
// reads in a RIFF WAVE or WAVE_FORMAT_EXTENSIBLE container); a WAV cut short
// plays the whole frames it holds. Any other file, any file that cannot be
// read or decoded, a rate above 768 kHz (which no device plays), any device
// that cannot be opened, and a system without libsndfile or alsa-lib (both are
// loaded by the first call) leave the call silent: it reports nothing, prints
// nothing and never throws. A device that stops
// taking samples is given up after a bounded wait, so the caller is never held
// forever.
//
// On Windows (AlertSound_windows.cpp) the system's PlaySound plays the file,
// with the same silence on any failure, and the sound installed with the
// program is the one in the folder of its executable (SoundLookup_windows.cpp).
// Names are UTF-8 there too.

#include <string>
#include <vector>

// fileName is used as given: a bare name is looked up in the working directory.
void PlaySoundFile(const std::string& fileName);

// Where the sound called fileName is: that file in the working directory when
// it is there (returned as given), else the one installed with the program,
// found in the XDG data directories as dunvelo/fileName (an absolute path).
// Returns "" when there is neither; searched, when given, then receives the
// directories looked in, the working directory first.
std::string FindSoundFile(const std::string& fileName,
                          std::vector<std::string>* searched = nullptr);
