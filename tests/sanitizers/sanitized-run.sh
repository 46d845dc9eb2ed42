#!/usr/bin/env bash
# Runs one test of the sanitized build and fails it on any sanitizer report
# from any process the test started: the test program itself, and the program
# a process test starts, stops by signal or leaves running until cleanup, whose
# own output may go to a log the test deletes.
#
# Every report goes to a file in a directory of this run (log_path), read when
# the test has ended. A run with reports keeps them there and fails; a clean run
# removes the directory and passes the test's own status on (77 stays a skip).
#
# Around a whole ctest run it catches the reports of a test registered without
# it; each test that runs through it reports into a directory of its own.
#
# usage: sanitized-run.sh REPORT_DIR COMMAND [ARGUMENT...]
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$1
shift
mkdir -p "$root"
reports=$(mktemp -d "$root/run.XXXXXX") || exit 1

# Where each process writes its reports: report.<program>.<pid>. The UBSan
# runtime hands its log_path on to the ASan runtime's reports, so both name the
# same one.
to_file="log_path=$reports/report:log_exe_name=1"
# strict_string_checks reads a string argument to its end, so that a string
# without its terminating zero is caught where it is passed, not only where it
# is read past its buffer. handle_abort turns an abort into a report with its
# stack: a failed assertion, a fatal Qt error, and undefined behaviour, which
# UBSan reports only on stderr and then ends with abort_on_error. UBSan prints
# no stack of its own (the abort report carries it): symbolizing one takes long
# enough for a process test to stop the program before the report is written.
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:handle_abort=1:suppressions=$here/asan.supp:$to_file"
export LSAN_OPTIONS="$to_file"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=0:$to_file"

"$@"
status=$?

shopt -s nullglob
found=("$reports"/report.*)
if [ ${#found[@]} -ne 0 ]; then
  for report in "${found[@]}"; do
    echo "--- sanitizer report ${report##*/report.}" >&2
    cat "$report" >&2
  done
  echo "FAIL: the sanitizers reported on processes of $* (kept in $reports)" >&2
  exit 1
fi
rmdir "$reports"
exit "$status"
