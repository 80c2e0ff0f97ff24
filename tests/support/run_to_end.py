#!/usr/bin/env python3
"""Runs one test program and passes only if it ran to its end.

    run_to_end.py --gtest -- COMMAND...
    run_to_end.py --closing REGEX -- COMMAND...

A test program that exits with status 0 has not necessarily passed: a Wine
program whose wineserver went away mid-run ends with status 0 wherever it
was. So besides status 0 the program's own closing line must have been
printed:
  --gtest         GoogleTest's summary, "[  PASSED  ] N test(s)." with N > 0
                  and no "[  FAILED  ]" line; a run whose tests were all
                  skipped exits with 77 (the tests' SKIP_RETURN_CODE)
  --closing RE    a line matching the regular expression RE

The program's output goes to files, not pipes, and is copied through while
it runs: a wineserver that the program starts inherits its output handles
and may outlive it, and a pipe would end only when that server does.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

SKIPPED = 77

GTEST_PASSED = re.compile(r"^\[  PASSED  \] (\d+) tests?\.", re.M)
GTEST_SKIPPED = re.compile(r"^\[  SKIPPED \] (\d+) tests?", re.M)
GTEST_FAILED = re.compile(r"^\[  FAILED  \] ", re.M)


def run(command):
    """Runs `command`, copying its output through, and returns its status
    and everything it printed on standard output and error."""
    # Opened for appending: the program shares these open files, and writes
    # at their end whatever offset this side has moved to while reading.
    with tempfile.TemporaryFile("a+b") as out, tempfile.TemporaryFile("a+b") as err:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        copied = [0, 0]

        def copy_new():
            for i, (f, sink) in enumerate(((out, sys.stdout), (err, sys.stderr))):
                f.seek(copied[i])
                data = f.read()
                if data:
                    copied[i] += len(data)
                    sink.buffer.write(data)
                    sink.flush()

        while process.poll() is None:
            copy_new()
            time.sleep(0.1)
        copy_new()
        texts = []
        for f in (out, err):
            f.seek(0)
            texts.append(f.read().decode("utf-8", "replace").replace("\r\n", "\n"))
        return process.returncode, texts[0], texts[1]


def verdict_gtest(output):
    passed = [int(n) for n in GTEST_PASSED.findall(output)]
    skipped = [int(n) for n in GTEST_SKIPPED.findall(output)]
    if not passed:
        return 1, "GoogleTest's closing summary was not printed: the program did not run to its end"
    if GTEST_FAILED.search(output):
        return 1, "a test failed"
    if passed[-1] == 0:
        if skipped and skipped[-1] > 0:
            return SKIPPED, "every test was skipped"
        return 1, "no test ran"
    return 0, None


def verdict_closing(output, pattern):
    if re.search(pattern, output, re.M):
        return 0, None
    return 1, "the closing line /%s/ was not printed: the program did not run to its end" % pattern


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--gtest", action="store_true")
    mode.add_argument("--closing", metavar="REGEX")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given")

    status, out, err = run(command)
    if status != 0:
        print("run_to_end: the program exited with status %d" % status, file=sys.stderr)
        return status if 0 < status < 256 and status != SKIPPED else 1
    if not out.strip() and not err.strip():
        print("run_to_end: the program exited with status 0 and printed nothing: it never ran, or died at once",
              file=sys.stderr)
        return 1
    result, why = verdict_gtest(out) if args.gtest else verdict_closing(out, args.closing)
    if why:
        print("run_to_end: " + why, file=sys.stderr)
    return result


if __name__ == "__main__":
    sys.exit(main())
