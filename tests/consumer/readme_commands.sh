#!/usr/bin/env bash
# Follows the install and consumer sections of docs/packaging.md as a new user would:
# clones the repository, then runs every `sh` block from "## Release build
# and install" up to the next section, in order, in one shell, exactly as
# written. Every example run there must record both of the simulator's tones.
#   readme_commands.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source=$1 work=$2

rm -rf "$work"
mkdir -p "$work"
git clone -q "$source" "$work/clone"
cd "$work/clone"
awk '/^## Release build and install/ {on=1; next}
     on && /^## / {exit}
     on && /^```sh$/ {code=1; next}
     on && code && /^```$/ {code=0; next}
     on && code {print}' docs/packaging.md >"$work/commands.sh"
runs=$(grep -cE '^wine .*(host|demo)\.exe$' "$work/commands.sh" || true)
echo "running $(wc -l <"$work/commands.sh") lines of docs/packaging.md ($runs example runs)"
[ "$runs" -ge 6 ] || { echo "FAILED: the install sections hold only $runs example runs"; exit 1; }

# A user's shell: Debian's tools first, no test prefix or search path of the
# build's, output to a log that is shown on failure.
status=0
# (A user's shell has a home, where go keeps its cache; CI's may not.)
env -u WINEPREFIX -u WINEPATH -u KRASIO_PREFIX PATH="/usr/bin:/bin:$PATH" HOME="${HOME:-$work/home}" \
  bash -euo pipefail -x "$work/commands.sh" >"$work/commands.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -40 "$work/commands.log"
  echo "FAILED: the install commands stopped with status $status (see $work/commands.log)"
  exit 1
fi

passed=0 failed=0
while read -r frames rate left right; do
  if [ "$rate" -eq 48000 ] && [ "$frames" -ge 40000 ] && [ "$left" -ge 430 ] && [ "$left" -le 450 ] &&
     [ "$right" -ge 980 ] && [ "$right" -le 1020 ]; then
    passed=$((passed + 1))
  else
    echo "FAILED: captured $frames frames at $rate Hz: left $left Hz, right $right Hz"
    failed=$((failed + 1))
  fi
done < <(sed -nE 's/.*captured ([0-9]+) frames at ([0-9]+) Hz: left ([0-9]+) Hz, right ([0-9]+) Hz.*/\1 \2 \3 \4/p' \
           "$work/commands.log")
[ $((passed + failed)) -eq "$runs" ] || { echo "FAILED: $runs example runs, $((passed + failed)) recordings"; failed=$((failed + 1)); }
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
