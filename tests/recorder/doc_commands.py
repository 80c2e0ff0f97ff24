"""Runs every recorder command that the recorder's manual (docs/recorder.md)
shows in its code blocks, as written, against the simulated driver, each in
a folder of its own (the manual's relative output paths land there).

`krasio ARGS` and `krasio.exe ARGS` mean the recorder itself, as does
`wine build/win/bin/krasio.exe ARGS`. A recording shown without --seconds
runs until Ctrl+C: it is stopped with one once a good second is on disk.
Each command must end with status 0; a recording must leave a WAV file
whose rate and channel count are those its options ask for.

Arguments: EXE WORKDIR MANUAL.
"""
import os
import re
import shlex
import signal
import subprocess
import sys

import cli_harness
from cli_harness import Capture, Result, check, failures, soxi, spawn, RUN_LIMIT_S

EXE, WORK, MANUAL = cli_harness.EXE, cli_harness.WORK, cli_harness.CASE
PREFIXES = (["krasio"], ["krasio.exe"], ["wine", "build/win/bin/krasio.exe"])
# Shown for a Windows machine: the test prefix's set-up has already done it.
WINDOWS_ONLY = ("regsvr32",)


def shown_commands(text):
    """The recorder commands of the manual's code blocks: (line, argv)."""
    commands = []
    for number, line in enumerate(text.splitlines(), 1):
        if not line.startswith("    ") or line.startswith("     "):
            continue
        words = shlex.split(line.strip(), comments=True)
        for prefix in PREFIXES:
            if words[:len(prefix)] == prefix and len(words) > len(prefix):
                commands.append((number, words[len(prefix):]))
                break
    return commands


def option(args, name, default=None):
    return args[args.index(name) + 1] if name in args else default


def run(args, folder):
    command = ["wine", EXE] + args
    output = option(args, "-o")
    with Capture() as capture:
        if args[0] == "record" and "--seconds" not in args:
            path = os.path.join(folder, output)
            process = spawn(command, capture, lambda: os.path.exists(path) and os.path.getsize(path) > 48000 * 2)
            process.send_signal(signal.SIGINT)  # Wine raises CTRL_C_EVENT in the program
        else:
            process = subprocess.Popen(command, stdout=capture.out, stderr=capture.err)
        try:
            process.wait(timeout=RUN_LIMIT_S)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        out, err = capture.texts()
    # Every run of the recorder prints something: one that ends with status
    # 0 and no output never ran, or died at once.
    check(process.returncode != 0 or out or err, "`krasio %s` ended with status 0 and no output" % " ".join(args))
    return Result(args, process.returncode, out, err)


def check_recording(args, folder, result):
    path = os.path.join(folder, option(args, "-o"))
    if not check(os.path.exists(path), "the recording is in %s" % path, result):
        return
    rate = int(option(args, "--rate", "48000"))
    channels = 1 if "--mono" in args else 2
    if "--channels" in args:
        channels = sum(int(b) - int(a) + 1 if b else 1
                       for a, b in re.findall(r"(\d+)(?:-(\d+))?", option(args, "--channels")))
    bits = {"s16": 16, "s24": 24, "s32": 32, "f32": 32}[option(args, "--format", "s16")]
    check(soxi(path, "-r") == rate, "recorded at %d Hz" % rate, result)
    check(soxi(path, "-c") == channels, "%d channel(s) in the file" % channels, result)
    check(soxi(path, "-b") == bits, "%d bits per sample" % bits, result)


def main():
    with open(MANUAL, encoding="utf-8") as f:
        text = f.read()
    commands = shown_commands(text)
    check(len(commands) > 0, "the manual shows recorder commands")
    for line in text.splitlines():
        if line.startswith("    ") and line.split()[0] in WINDOWS_ONLY:
            print("not run (a Windows machine's step): %s" % line.strip())
    for number, args in commands:
        folder = os.path.join(WORK, "doc-line-%d" % number)
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        # The spawned recordings write into the folder the command names
        # relative paths against: Wine's current folder is the process's.
        os.chdir(folder)
        print("line %d: krasio %s" % (number, " ".join(shlex.quote(a) for a in args)))
        result = run(args, folder)
        if check(result.rc == 0, "line %d ends with status 0" % number, result) and args[0] == "record":
            check_recording(args, folder, result)
    print("%d commands run, %d failed check(s)" % (len(commands), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
