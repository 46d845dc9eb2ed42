#!/usr/bin/python3
"""Makes the ZIP of the Windows program with CPack and checks that it holds the
installer's files at its top: dunvelo.exe, a Windows program, and alert.wav,
the sound the program ships with.

    check-zip.py CPACK BUILD_DIR ZIP ALERT.wav
"""

import subprocess
import sys
import zipfile


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    cpack, build_dir, archive, alert = sys.argv[1:]
    made = subprocess.run([cpack, "-G", "ZIP", "--config", f"{build_dir}/CPackConfig.cmake"],
                          cwd=build_dir, capture_output=True, text=True, timeout=240)
    if made.returncode != 0:
        sys.exit(f"cpack failed:\n{made.stdout}{made.stderr}")
    with zipfile.ZipFile(archive) as files:
        names = sorted(files.namelist())
        if names != ["alert.wav", "dunvelo.exe"]:
            sys.exit(f"{archive} holds {names}, not alert.wav and dunvelo.exe")
        with open(alert, "rb") as sound:
            if files.read("alert.wav") != sound.read():
                sys.exit(f"{archive}'s alert.wav is not {alert}")
        if files.read("dunvelo.exe")[:2] != b"MZ":
            sys.exit(f"{archive}'s dunvelo.exe is not a Windows program")
    print(f"{archive}: {', '.join(names)}")


if __name__ == "__main__":
    main()
