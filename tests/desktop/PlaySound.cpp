// Plays one sound file and exits 0 once the call has returned. The alert sound
// test runs it in a private mount namespace where a library the sound needs
// has been hidden, which a test process cannot do to itself once the library
// is loaded.

#include "AlertSound.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    PlaySoundFile(argv[1]);
    return 0;
}
