#!/usr/bin/env python3
"""Checks run_to_end.py against programs that end in every way a test
program can: the verdict must be a pass only when the program ran to its
end."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RUN = [sys.executable, os.path.join(HERE, "run_to_end.py")]

SUMMARY_OK = "[==========] 1 test from 1 test suite ran. (5 ms total)\n[  PASSED  ] 1 test.\n"
STARTED = "[==========] Running 2 tests from 1 test suite.\n[ RUN      ] Suite.First\n"

# (what, mode arguments, shell script of the program, expected status)
CASES = [
    ("gtest run that finished", ["--gtest"], "printf '%s'" % SUMMARY_OK, 0),
    ("gtest run that died mid-test with status 0", ["--gtest"], "printf '%s'" % STARTED, 1),
    ("status 0 and no output", ["--gtest"], "true", 1),
    ("summary printed, then a crash at exit", ["--gtest"], "printf '%s'; exit 3" % SUMMARY_OK, 3),
    ("a failed test", ["--gtest"],
     "printf '[  PASSED  ] 1 test.\\n[  FAILED  ] 1 test, listed below:\\n'", 1),
    ("every test skipped", ["--gtest"],
     "printf '[  PASSED  ] 0 tests.\\n[  SKIPPED ] 1 test, listed below:\\n'", 77),
    ("no test matched the filter", ["--gtest"], "printf '[  PASSED  ] 0 tests.\\n'", 1),
    ("Windows line ends", ["--gtest"], "printf '[  PASSED  ] 2 tests.\\r\\n'", 0),
    ("closing line printed", ["--closing", "^0 failed$"], "printf 'checked 3\\n0 failed\\n'", 0),
    ("closing line missing", ["--closing", "^0 failed$"], "printf 'checked 3\\n'", 1),
    ("closing line of a failed run", ["--closing", "^0 failed$"], "printf '10 failed\\n'; exit 1", 1),
]


def main():
    failures = 0
    for what, mode, script, want in CASES:
        result = subprocess.run(RUN + mode + ["--", "sh", "-c", script], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        verdict = "ok" if result.returncode == want else "FAILED"
        if result.returncode != want:
            failures += 1
        print("%s: %s: status %d, want %d %s" % (verdict, what, result.returncode, want, result.stderr.strip()))
    print("%d passed, %d failed" % (len(CASES) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
