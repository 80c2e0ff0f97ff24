#!/usr/bin/env bash
# Fails when a DLL imports anything but Windows' own system DLLs: a host must
# be able to ship krasio.dll (and the simulated driver) alone.
set -euo pipefail
allowed='^(kernel32|advapi32|ole32|oleaut32|user32|winmm|msvcrt|ucrtbase|shell32|shlwapi|rpcrt4|ntdll|avrt|api-ms-win-.*)\.dll$'
status=0
for dll in "$@"; do
  imports=$(x86_64-w64-mingw32-objdump -p "$dll" | awk '/DLL Name/{print $3}')
  echo "$(basename "$dll"): $(echo $imports)"
  bad=$(echo "$imports" | grep -viE "$allowed" || true)
  if [ -n "$bad" ]; then
    echo "  imports non-system DLLs: $(echo $bad)"
    status=1
  fi
done
exit $status
