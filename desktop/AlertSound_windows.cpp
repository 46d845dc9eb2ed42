// Playing the alert sound on Windows: the system plays the file itself.
//
// PlaySound with SND_SYNC returns once the sound has been played to its end.
// SND_NODEFAULT keeps it silent when the file cannot be played (missing, not a
// WAV the system decodes, no audio device), where it would otherwise play the
// system's default sound: a failed alert sound must not pass for a played one.

#include "AlertSound.h"
#include "WindowsCalls.h"
#include "WindowsText.h"

#include <mmsystem.h>

void PlaySoundFile(const std::string& fileName) {
    if (fileName.empty())
        return;
    const std::wstring file = Utf16(fileName);
    Invoke(InstalledCalls<TSoundCalls>().PlaySound, FALSE, file.c_str(),
           static_cast<HMODULE>(nullptr),
           static_cast<DWORD>(SND_FILENAME | SND_SYNC | SND_NODEFAULT));
}
