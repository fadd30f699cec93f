#!/usr/bin/env bash
# The program must stop with "cannot build app window: <reason>" on standard
# error and a failure status when no window can be made, and print nothing else.
set -u
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
SDL_VIDEODRIVER=no-such-driver timeout 20 "$1" >"$out" 2>"$err"
status=$?
if [ "$status" -eq 0 ] || [ "$status" -eq 124 ]; then
  echo "expected a failure status, got $status"; exit 1
fi
if ! grep -q '^cannot build app window: .' "$err" || [ "$(wc -l <"$err")" -ne 1 ]; then
  echo "unexpected standard error:"; cat "$err"; exit 1
fi
if [ -s "$out" ]; then
  echo "unexpected standard output:"; cat "$out"; exit 1
fi
