#!/usr/bin/env bash
# Private Wine prefix for the tests and the tools.
#   wine-prefix.sh setup PREFIX SIM_DLL [KEEPALIVE_EXE]
#                                         create PREFIX if needed, register the simulated driver;
#                                         with KEEPALIVE_EXE, keep that program running in PREFIX
#                                         until its server ends (for a test run)
#   wine-prefix.sh stop PREFIX            end PREFIX's wineserver
set -euo pipefail
cmd=${1:?usage: wine-prefix.sh setup|stop PREFIX [SIM_DLL]}
prefix=${2:?prefix folder}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=d;mshtml=d"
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
    keepalive=${4:-}
    if [ -n "$keepalive" ]; then
      setsid wine "$keepalive" </dev/null >/dev/null 2>&1 &
      # COM's service is started on first use; started here, before many
      # tests start at once and race to start it.
      wine net start RpcSs </dev/null >/dev/null 2>&1 || true
    fi
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
