#!/usr/bin/env bash
# Private Wine prefix for the tests and the tools.
#   wine-prefix.sh setup PREFIX SIM_DLL [KEEPALIVE_EXE]
#                                         create PREFIX if needed, register the simulated driver;
#                                         with KEEPALIVE_EXE (a test run), keep that program running
#                                         in PREFIX while the calling process (the test driver) lives,
#                                         and record the server that serves the run
#   wine-prefix.sh stop PREFIX            end PREFIX's wineserver and every Wine program of PREFIX;
#                                         fails when the server recorded by the set-up was replaced
#   wine-prefix.sh programs PREFIX        list the PIDs of the Wine processes that run in PREFIX
set -euo pipefail
trap 'echo "wine-prefix.sh: \`$BASH_COMMAND\` failed with status $? (line $LINENO)" >&2' ERR
cmd=${1:?usage: wine-prefix.sh setup|stop PREFIX [SIM_DLL]}
prefix=${2:?prefix folder}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=d;mshtml=d"
# What a test run's set-up leaves for its clean-up.
server_record=$prefix/.krasio-server
keepalive_record=$prefix/.krasio-keepalive

# A process's start time (clock ticks since boot): with its PID it names the
# process, whatever PID the system hands out later.
started() { awk '{print $22}' "/proc/$1/stat" 2>/dev/null; }

# The PIDs of the wineservers serving PREFIX: a server works in a folder
# named after the prefix's device and inode.
servers() {
  local key p
  key=$(stat -c '%D %i' "$prefix" 2>/dev/null) || return 0
  key=$(printf 'server-%s-%x' ${key})
  for p in $(pgrep -f wineserver 2>/dev/null); do
    case $(readlink "/proc/$p/cwd" 2>/dev/null) in */"$key") echo "$p" ;; esac
  done
}

# The PIDs of Wine's own processes (programs and servers) that run in PREFIX,
# whichever server they belonged to.
programs() {
  local file p
  for file in $(grep -lszxF "WINEPREFIX=$prefix" /proc/[0-9]*/environ); do
    p=${file#/proc/}
    p=${p%/environ}
    case $(readlink "/proc/$p/exe" 2>/dev/null) in */wine*) echo "$p" ;; esac
  done
}

# Ends the keep-alive program of an earlier set-up, if it still runs.
end_keepalive() {
  local watcher
  watcher=$(cat "$keepalive_record" 2>/dev/null) || return 0
  read -r pid start <<<"$watcher"
  if [ -n "${pid:-}" ] && [ "$(started "$pid")" = "${start:-}" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -f "$keepalive_record"
}

case $cmd in
  setup)
    sim=${3:?simulated driver DLL}
    mkdir -p "$prefix"
    # A new prefix is created first, and its boot is let finish completely:
    # `wineserver -w` returns once the programs the boot started have ended
    # and its server is gone, so that no test starts while the new prefix is
    # still settling.
    if [ ! -f "$prefix/system.reg" ]; then
      wineboot -i </dev/null >/dev/null 2>&1
      wineserver -w </dev/null >/dev/null 2>&1 || true
    fi
    # One server for the whole test run, lingering a minute after the last
    # program. Wine's background programs are started here with no pipe of
    # the caller's: a test that happened to start them would otherwise look
    # busy until they exit.
    # `wineserver -p60` exits with status 2 when a server for the prefix is
    # already running (one still lingering after the previous run, or one a
    # program of this run started): that server serves the prefix just as
    # well.
    rc=0
    wineserver -p60 </dev/null >/dev/null 2>&1 || rc=$?
    if [ "$rc" -ne 0 ] && [ "$rc" -ne 2 ]; then
      echo "wineserver -p60 failed with status $rc for $prefix" >&2
      exit 1
    fi
    wine cmd /c exit </dev/null >/dev/null 2>&1
    # Unix paths are reachable through Wine's Z: drive.
    wine regsvr32 /s "Z:${sim//\//\\}" </dev/null >/dev/null 2>&1
    if ! wine reg query 'HKLM\Software\ASIO\KrAsio Simulator' </dev/null >/dev/null 2>&1; then
      echo "the simulated driver did not register in $prefix" >&2
      exit 1
    fi
    # The registration must be in the prefix's files, not only in the
    # server's memory: a server that ends before its next save (one left from
    # the prefix's first boot does not linger) takes it along, and the next
    # program starts a new server from the files, without the driver. Ending
    # the server saves the registry; a lingering one is started again.
    if ! grep -q 'KrAsio Simulator' "$prefix/system.reg" 2>/dev/null; then
      wineserver -k </dev/null >/dev/null 2>&1 || true
      wineserver -w </dev/null >/dev/null 2>&1 || true
      wineserver -p60 </dev/null >/dev/null 2>&1 || true
      # The new server's background programs start with its first program:
      # here, not in the first tests, which would wait for them.
      wine cmd /c exit </dev/null >/dev/null 2>&1
      wine reg query 'HKLM\Software\ASIO\KrAsio Simulator' </dev/null >/dev/null 2>&1 || true
      if ! grep -q 'KrAsio Simulator' "$prefix/system.reg" 2>/dev/null; then
        echo "the simulated driver's registration did not reach $prefix/system.reg" >&2
        exit 1
      fi
    fi
    # For a test run: one program of the prefix's own runs until the server
    # is ended, so Wine never ends its background programs in between (the
    # next test would start them again, with its own output pipes, and look
    # busy until they exit). Detached, with no pipe of the caller's.
    # The program lives while the test driver that runs this set-up does
    # (its watcher ends it then), so an interrupted run cannot keep the
    # server alive for ever; a second set-up replaces the first one's.
    keepalive=${4:-}
    if [ -n "$keepalive" ]; then
      end_keepalive
      owner=$PPID
      setsid bash -c 'wine "$1" & k=$!
        trap "kill \$k 2>/dev/null; exit 0" TERM
        while kill -0 "$2" 2>/dev/null && kill -0 "$k" 2>/dev/null; do sleep 1; done
        kill "$k" 2>/dev/null' keepalive "$keepalive" "$owner" </dev/null >/dev/null 2>&1 &
      echo "$! $(started $!)" >"$keepalive_record"
      # COM's service is started on first use; started here, before many
      # tests start at once and race to start it.
      wine net start RpcSs </dev/null >/dev/null 2>&1 || true
      # The server that serves this run, for the clean-up to check.
      server=$(servers | head -n 1)
      if [ -z "$server" ]; then
        echo "no wineserver serves $prefix after the set-up" >&2
        exit 1
      fi
      echo "$server $(started "$server")" >"$server_record"
    fi
    ;;
  stop)
    status=0
    if record=$(cat "$server_record" 2>/dev/null); then
      read -r pid start <<<"$record"
      if [ "$(started "$pid")" != "$start" ] || ! grep -qx "$pid" <<<"$(servers)"; then
        now=$(servers | tr '\n' ' ')
        echo "the wineserver of $prefix changed during the test run: the set-up's server (PID $pid) is gone," \
             "now serving: ${now:-none}. Tests that ran when it went away failed or hung for that reason." >&2
        status=1
      fi
      rm -f "$server_record"
    fi
    end_keepalive
    wineserver -k 2>/dev/null || true
    # The programs of a server that went away are not ended with the new
    # one: end every Wine process of the prefix, then wait for them to go.
    left=$(programs)
    if [ -n "$left" ]; then
      # shellcheck disable=SC2086
      kill $left 2>/dev/null || true
      for _ in $(seq 50); do
        left=$(programs)
        [ -z "$left" ] && break
        sleep 0.1
      done
      # shellcheck disable=SC2086
      [ -z "$left" ] || kill -KILL $left 2>/dev/null || true
    fi
    exit "$status"
    ;;
  programs) programs ;;
  *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
