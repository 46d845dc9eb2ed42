#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing dunvelo need,
# on Debian 12 and Debian 13. Only missing packages are installed; apt runs as
# root or through sudo.
#
# Every library the build links is named here, not left to come with another
# package. A name is one that both releases know; where what is needed moved to
# another package between them, the entry is written "a|b" and the first of
# them that apt offers is taken.
set -euo pipefail

build_pkgs=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libsndfile1-dev libasound2-dev libdbus-1-dev libsystemd-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libxcb1-dev libxcb-damage0-dev
  libcli11-dev
)
# qt6-wayland: on a Wayland desktop the window is a native Wayland client.
run_pkgs=(
  qt6-wayland
  xvfb x11-utils x11-apps imagemagick xdotool fonts-dejavu-core fonts-liberation iproute2
)
# clang and its sanitizer and libFuzzer runtimes (libclang-rt-dev is the
# release's default clang's).
test_pkgs=(
  python3 procps
  dbus-daemon python3-dbusmock python3-dbus
  at-spi2-core python3-pyatspi
  sox jackd2 libasound2-plugins alsa-utils
  # jack_lsp: its own package on Debian 13, part of jackd2 on Debian 12.
  "jack-example-tools|jackd2"
  openbox weston
  desktop-file-utils appstream dpkg-dev file locales tzdata
  valgrind
  clang libclang-rt-dev
  man-db groff-base
)
# The Windows builds: MinGW-w64 cross compilers for 32-bit and 64-bit Windows,
# zlib built for them, GoogleTest's sources (built with the cross compilers),
# Wine to run the tests (its 64-bit half on every machine), NSIS for the
# installers, and Python, which packs the program's icon.
windows_pkgs=(
  cmake g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev googletest python3
  wine wine64 nsis
  xvfb iproute2
)
# Wine's 32-bit half, from the i386 architecture, only where this machine runs
# 32-bit programs (scripts/wine-arch.sh): elsewhere the 32-bit build's tests are
# skipped, and the i386 architecture is not added for nothing.
windows32_pkgs=(wine32:i386)

# apt runs as root, or through sudo; without either, nothing can be installed.
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
  else
    sudo=(false)
  fi
fi

# The first package of an "a|b" entry that apt offers. On a fresh machine apt
# may know no packages yet: it is asked again after reading the lists.
lists_read=0
pick() {
  local choice
  for attempt in 1 2; do
    for choice in ${1//|/ }; do
      if [ -n "$(apt-cache show --no-all-versions "$choice" 2>/dev/null)" ]; then
        echo "$choice"
        return 0
      fi
    done
    [ "$lists_read" = 0 ] || break
    "${sudo[@]}" apt-get update -qq >&2
    lists_read=1
  done
  echo "dunvelo needs one of these packages and apt offers none: ${1//|/, }" >&2
  return 1
}

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# Installs those of the given packages that are missing; says nothing when none is.
install_missing() {
  local missing=() p arch
  for p in "$@"; do
    case "$p" in
      *'|'*) p=$(pick "$p") || exit 1 ;;
    esac
    installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  if [ "${sudo[0]:-}" = false ]; then
    echo "dunvelo needs these packages and cannot install them without root: ${missing[*]}" >&2
    exit 1
  fi

  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Packages of another architecture (wine32:i386) need it added before apt
  # can see them.
  for p in "${missing[@]}"; do
    case "$p" in
      *:*)
        arch=${p##*:}
        if [ "$arch" != "$(dpkg --print-architecture)" ] &&
          ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
          "${sudo[@]}" dpkg --add-architecture "$arch"
        fi
        ;;
    esac
  done
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

case "${1:-all}" in
  build) wanted=("${build_pkgs[@]}") ;;
  run) wanted=("${build_pkgs[@]}" "${run_pkgs[@]}") ;;
  windows) wanted=("${windows_pkgs[@]}") ;;
  all|test) wanted=("${build_pkgs[@]}" "${run_pkgs[@]}" "${test_pkgs[@]}" "${windows_pkgs[@]}") ;;
  *) echo "usage: $0 [build|run|test|windows]" >&2; exit 2 ;;
esac

here=$(cd "$(dirname "$0")" && pwd)

install_missing "${wanted[@]}"
case "${1:-all}" in
  windows|all|test)
    if [ "$(bash "$here/wine-arch.sh")" = win32 ]; then
      install_missing "${windows32_pkgs[@]}"
    fi
    ;;
esac
