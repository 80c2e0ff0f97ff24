#!/usr/bin/env bash
# The prefix set-up and clean-up, in a prefix of their own:
# - the set-up twice in a row, as when the main job and the test command run
#   back to back: the second run finds the first run's wineserver still
#   lingering and must succeed all the same;
# - a test run's set-up twice without a clean-up between (an interrupted
#   run): one keep-alive program and one server are left, not two;
# - the clean-up after the server was replaced mid-run (it crashed and the
#   next program started a new one): it fails, naming the change, and ends
#   the old server's programs as well as the new server's.
#   prefix_twice.sh SETUP_SCRIPT PREFIX SIM_DLL KEEPALIVE_EXE
set -uo pipefail
setup=${1:?wine-prefix.sh}
prefix=${2:?prefix folder}
sim=${3:?simulated driver DLL}
keepalive=${4:?keep-alive program}
export WINEPREFIX=$prefix WINEDEBUG=-all
passed=0 failed=0
ok() { echo "ok: $*"; passed=$((passed + 1)); }
bad() { echo "FAILED: $*"; failed=$((failed + 1)); }

# Wine's processes of this prefix, as the clean-up finds them.
wine_programs() { bash "$setup" programs "$prefix"; }
count_named() { # pattern: how many of the prefix's Wine processes have it in their command line
  local n=0 p
  for p in $(wine_programs); do
    tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -- "$1" >/dev/null && n=$((n + 1))
  done
  echo "$n"
}
servers() { local n; n=$(count_named wineserver); echo "$n"; }

rm -rf "$prefix"
for run in 1 2; do
  rc=0
  bash "$setup" setup "$prefix" "$sim" || rc=$?
  [ "$rc" -eq 0 ] && ok "set-up run $run" || bad "set-up run $run: exit status $rc"
done

# Waits (at most 30 s) until command succeeds; false when it never did.
await() {
  local _
  for _ in $(seq 300); do "$@" && return 0; sleep 0.1; done
  return 1
}
keepalive_pids() { # the prefix's keep-alive programs
  local p
  for p in $(wine_programs); do
    tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -- wine_keepalive >/dev/null && echo "$p"
  done
}
first_keepalive_runs() { [ -n "$(keepalive_pids)" ]; }
# The first set-up's keep-alive programs are gone, and the second's runs.
handed_over() {
  local p now
  now=$(keepalive_pids)
  for p in $first_keepalives; do grep -qx "$p" <<<"$now" && return 1; done
  [ -n "$now" ]
}

# Two test-run set-ups without a clean-up.
rc=0
bash "$setup" setup "$prefix" "$sim" "$keepalive" || rc=$?
[ "$rc" -eq 0 ] || bad "test-run set-up 1: exit status $rc"
await first_keepalive_runs || bad "no keep-alive program after the first set-up"
first_keepalives=$(keepalive_pids)
rc=0
bash "$setup" setup "$prefix" "$sim" "$keepalive" || rc=$?
[ "$rc" -eq 0 ] || bad "test-run set-up 2: exit status $rc"
await handed_over || bad "the first set-up's keep-alive program still runs, or the second's never started"
keepalives=$(count_named wine_keepalive)
[ "$keepalives" -eq 1 ] && ok "one keep-alive program after two set-ups" || bad "$keepalives keep-alive programs after two set-ups"
n=$(servers)
[ "$n" -eq 1 ] && ok "one server after two set-ups" || bad "$n servers after two set-ups"
rc=0
bash "$setup" stop "$prefix" || rc=$?
[ "$rc" -eq 0 ] && ok "clean-up after an unchanged server" || bad "clean-up after an unchanged server: exit status $rc"
left=$(wine_programs | tr '\n' ' ')
[ -z "$left" ] && ok "nothing of the prefix runs after the clean-up" || bad "still running after the clean-up: $left"

# The server crashes mid-run and the next program starts a new one.
bash "$setup" setup "$prefix" "$sim" "$keepalive" || bad "test-run set-up before the crash"
old=$(cut -d ' ' -f 1 "$prefix/.krasio-server")
kill -SEGV "$old" 2>/dev/null
for _ in $(seq 50); do kill -0 "$old" 2>/dev/null || break; sleep 0.1; done
wine cmd /c exit </dev/null >/dev/null 2>&1
rc=0
message=$(bash "$setup" stop "$prefix" 2>&1) || rc=$?
echo "$message"
[ "$rc" -ne 0 ] && ok "clean-up fails after the server was replaced" || bad "clean-up passed although the server was replaced"
grep -q "changed during the test run" <<<"$message" && ok "the failure names the change" || bad "the failure does not name the change"
nothing_runs() { [ -z "$(wine_programs)" ]; }
await nothing_runs
left=$(wine_programs | tr '\n' ' ')
[ -z "$left" ] && ok "nothing of either server runs after the clean-up" || bad "still running after the clean-up: $left"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
