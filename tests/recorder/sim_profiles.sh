#!/usr/bin/env bash
# Sets (setup) or removes (cleanup) the registry values that give simulator
# classes 5 to 8 the profiles the recorder's tests use (sim_profiles.reg).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case ${1:?usage: sim_profiles.sh setup|cleanup} in
  setup) file=$here/sim_profiles.reg ;;
  cleanup) file=$here/sim_profiles_clear.reg ;;
  *) echo "unknown command $1" >&2; exit 2 ;;
esac
wine reg import "$(winepath -w "$file")"
