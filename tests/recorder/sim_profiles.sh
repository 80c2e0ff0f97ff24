#!/usr/bin/env bash
# The simulator profiles the recorder's tests use, in the prefix's registry.
#   sim_profiles.sh setup           reset every class, then set sim_profiles.reg
#   sim_profiles.sh cleanup         reset every class, then restore class 0's demo values
#   sim_profiles.sh readme-example  follow docs/simulator.md's profile example (as a user would)
# Resetting removes every value of HKLM\Software\ASIO\<class> except the
# registration's own (CLSID, Description), whatever set them (a user trying
# the simulator guide's example, an earlier run), so that the tests see only the
# profiles they set.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
readme=$here/../../docs/simulator.md
classes=("KrAsio Simulator" "KrAsio Simulator 2" "KrAsio Simulator 3" "KrAsio Simulator 4"
         "KrAsio Simulator 5" "KrAsio Simulator 6" "KrAsio Simulator 7" "KrAsio Simulator 8")

import() { wine reg import "$(winepath -w "$1")" </dev/null >/dev/null 2>&1; }

# The value names that a .reg file sets under one class's key.
names_set() {
  awk -v key="[HKEY_LOCAL_MACHINE\\Software\\ASIO\\$2]" '
    { sub(/\r$/, "") }
    /^\[/ { inside = ($0 == key); next }
    inside && /^"[^"]*"=/ && !/^"[^"]*"=-/ { split($0, part, "\""); print part[2] }' "$1"
}

# Imports `target` after removing every other value of every class: one
# import, in which a value the target sets is overwritten, never removed
# first (other programs may read the demo device's values meanwhile).
reset_to() {
  local target=$1 file
  file=$(mktemp --suffix=.reg)
  printf 'Windows Registry Editor Version 5.00\r\n' >"$file"
  for class in "${classes[@]}"; do
    local key="HKEY_LOCAL_MACHINE\\Software\\ASIO\\$class"
    local keep
    keep=$(names_set "$target" "$class")
    printf '\r\n[%s]\r\n' "$key" >>"$file"
    # Value lines of `reg query`: four spaces, the name, four spaces, the type...
    wine reg query "$key" </dev/null 2>/dev/null | tr -d '\r' |
      awk -F '    ' '/^    [^ ]/ && $2 != "CLSID" && $2 != "Description" { print $2 }' |
      while IFS= read -r name; do
        grep -qxF -- "$name" <<<"$keep" || printf '"%s"=-\r\n' "$name" >>"$file"
      done
  done
  tr -d '\r' <"$target" | sed -n '2,$p' | sed 's/$/\r/' >>"$file"
  import "$file"
  rm -f "$file"
}

case ${1:?usage: sim_profiles.sh setup|cleanup|readme-example} in
  setup) reset_to "$here/sim_profiles.reg" ;;
  cleanup) reset_to "$here/sim_profiles_clear.reg" ;;
  readme-example)
    # Every `wine reg add` line of the guide's profile example.
    grep -E "^    wine reg add 'HKLM" "$readme" | while IFS= read -r line; do
      eval "${line# *}" </dev/null >/dev/null 2>&1
    done
    ;;
  *) echo "unknown command $1" >&2; exit 2 ;;
esac
