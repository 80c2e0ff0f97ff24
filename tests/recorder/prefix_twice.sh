#!/usr/bin/env bash
# The prefix set-up runs twice in a row in a prefix of its own, as when the
# main job and the test command run back to back: the second run finds the
# first run's wineserver still lingering and must succeed all the same.
#   prefix_twice.sh SETUP_SCRIPT PREFIX SIM_DLL
set -uo pipefail
setup=${1:?wine-prefix.sh}
prefix=${2:?prefix folder}
sim=${3:?simulated driver DLL}
rm -rf "$prefix"
status=0
for run in 1 2; do
  rc=0
  bash "$setup" setup "$prefix" "$sim" || rc=$?
  echo "set-up run $run: exit status $rc"
  [ "$rc" -eq 0 ] || status=1
done
# End this prefix's own server (no other program uses this prefix).
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
if [ "$status" -eq 0 ]; then echo "2 passed, 0 failed"; else echo "set-up failed when run twice in a row"; fi
exit "$status"
