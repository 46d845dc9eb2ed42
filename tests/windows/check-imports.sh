#!/usr/bin/env bash
# Checks that every Windows program of a build imports only Windows' own DLLs:
# the C and C++ runtimes and the threads library are linked in, so the program
# runs on a Windows that has none of MinGW's DLLs. CMake's own probes of the
# compiler (CMakeFiles) and the packager's staging copies are not the build's.
#
#   check-imports.sh OBJDUMP BUILD_DIR
set -euo pipefail
objdump=$1
build_dir=$2
# The MinGW runtime's own DLLs, which a static link leaves out.
runtime='^(libstdc\+\+|libgcc|libwinpthread|libssp|libgomp|libatomic|libz|zlib)[-.0-9a-z_]*\.dll$'

found=0
failed=0
while IFS= read -r -d '' program; do
  found=$((found + 1))
  imports=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
  if [ -z "$imports" ]; then
    echo "$program: no import table found" >&2
    failed=1
  fi
  while IFS= read -r dll; do
    if printf '%s\n' "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$runtime"; then
      echo "$program imports $dll" >&2
      failed=1
    fi
  done <<<"$imports"
done < <(find "$build_dir" -name '*.exe' -not -path "$build_dir/wine/*" \
  -not -path "$build_dir/CMakeFiles/*" -not -path "$build_dir/_CPack_Packages/*" -print0)

if [ "$found" -eq 0 ]; then
  echo "no Windows program under $build_dir" >&2
  exit 1
fi
if [ "$failed" -ne 0 ]; then
  echo "A program needs DLLs that Windows does not have: link it with -static." >&2
  exit 1
fi
echo "$found programs import only Windows' own DLLs"
