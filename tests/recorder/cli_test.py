#!/usr/bin/env python3
"""Runs the recorder, krasio.exe, under Wine as a user would, against the
simulated drivers of the test prefix, and reads what it recorded back with
sox, which knows nothing of the recorder's code.

    cli_test.py EXE WORKDIR CASE

The simulator classes the cases use (registered by the `wine` fixture; the
profiles of classes 5 to 8 come from sim_profiles.reg):
    0  "KrAsio Simulator"    the demo device: stereo, 440 Hz left, 1 kHz right,
                             44100/48000/96000 Hz, paced in real time
    1  "KrAsio Simulator 2"  no clock of its own; writes a line to stdout on load
    2  "KrAsio Simulator 3"  its clock pauses for 3 s after 1 s
    3  "KrAsio Simulator 4"  200 inputs, input c a tone of 100 Hz x (c + 1), the
                             first eight of mixed sample types; a clock jump,
                             then requests, mid-stream (after about a second)
    4  "KrAsio Simulator 5"  mono, 1 kHz, 44100/48000 Hz only
    5  "KrAsio Simulator 6"  hangs while its driver is created
    6  "KrAsio Simulator 7"  hangs in start
    7  "KrAsio Simulator 8"  hangs in stop
"""
import json
import os
import re
import signal
import subprocess
import sys
import time

# The harness beside this file is imported from the source tree: no
# compiled copy is to be left there.
sys.dont_write_bytecode = True
from cli_harness import (CASE, EXE, RUN_LIMIT_S, WORK, Capture, Result, block_frames, check, check_soundfile,
                         check_summary_is_so, check_wav, data_offset, delivered, failures, krasio, leftovers, out_file,
                         soxi, spawn, summary, wav_chunks, win)

DEMO = "KrAsio Simulator"
DEMO_RATES = [44100, 48000, 96000]
SIM_NAMES = ["KrAsio Simulator"] + ["KrAsio Simulator %d" % n for n in range(2, 9)]
SIM_CLSIDS = ["{5C1F8E20-7A3B-4D6E-9B41-0E2D6A8C3F0%d}" % n for n in range(1, 9)]
MANY = "KrAsio Simulator 4"


def tone(input):
    """The tone of an input of MANY."""
    return 100 * (input + 1)


# --- cases -------------------------------------------------------------------

CASES = {}


def case(function):
    CASES[function.__name__] = function
    return function


@case
def usage():
    x = ["record", "0", "-o", "x.wav"]
    table = [
        # args, exit status, text expected on stdout (help) or stderr (errors)
        (["--help"], 0, "list"),
        (["list", "--help"], 0, "--verbose"),
        (["probe", "--help"], 0, "--timeout"),
        (["record", "--help"], 0, "--stall-timeout"),
        (["play"], 2, "play"),
        (["list", "--colour"], 2, "--colour"),
        (["probe"], 2, "DEVICE is required"),
        (["record", "0"], 2, "--output is required"),
        (x + ["--right", "1", "--mono"], 2, "excludes"),
        # Numbers: the option, the value and the rule, as a person states it.
        (x + ["--seconds", "0"], 2, "--seconds: 0 is out of range: give a number of seconds above 0"),
        (x + ["--seconds", "-2"], 2, "--seconds: -2 is out of range"),
        (x + ["--seconds", "nan"], 2, "--seconds: 'nan' is not a number"),
        (x + ["--seconds", "inf"], 2, "--seconds: 'inf' is not a number"),
        (x + ["--seconds", "1e999"], 2, "--seconds: 1e999 is out of range"),
        (x + ["--seconds", "soon"], 2, "--seconds: 'soon' is not a number"),
        (x + ["--rate", "0"], 2, "--rate: 0 is out of range: give a whole number from 1 to 1000000 Hz"),
        (x + ["--rate", "44.1"], 2, "--rate: '44.1' is not a whole number"),
        (x + ["--left", "-1"], 2, "--left: -1 is out of range: give a whole number from 0 to 65535"),
        (x + ["--right", "abc"], 2, "--right: 'abc' is not a number"),
        (x + ["--timeout", "99999999999999999999999"], 2, "--timeout: 99999999999999999999999 is out of range"),
        (x + ["--stall-timeout", "x"], 2, "--stall-timeout: 'x' is not a number"),
        (["probe", "0", "--timeout", "soon"], 2, "--timeout: 'soon' is not a number"),
        # The test options are checked like the others (no abort on a huge ring).
        (x + ["--ring-blocks", "100000000"], 2, "--ring-blocks: 100000000 is out of range: give a whole number from 1 to 4096"),
        (x + ["--ring-blocks", "0"], 2, "--ring-blocks: 0 is out of range"),
        (x + ["--test-writer-delay-ms", "-5"], 2, "--test-writer-delay-ms: -5 is out of range"),
        (x + ["--test-disk-bytes", "lots"], 2, "--test-disk-bytes: 'lots' is not a number"),
        (x + ["--test-rf64-at-bytes", "99999999999"], 2, "--test-rf64-at-bytes: 99999999999 is out of range"),
        (x + ["--test-data-offset-bytes", "x"], 2, "--test-data-offset-bytes: 'x' is not a number"),
        # Inputs and formats.
        (x + ["--channels", "1,,2"], 2, "--channels: '1,,2' has an empty item: give input numbers and ranges"),
        (x + ["--channels", "0-64"], 2, "--channels: '0-64' names more than 64 channels"),
        (x + ["--channels", "2-x"], 2, "--channels: '2-x' is not an input number or a range such as 5-8"),
        (x + ["--channels", "70000"], 2, "--channels: 70000 is out of range (inputs are numbered 0 to 65535)"),
        (x + ["--channels", "0,1", "--left", "1"], 2, "--channels cannot be combined with --left, --right or --mono"),
        (x + ["--channels", "0", "--mono"], 2, "--channels cannot be combined with --left, --right or --mono"),
        (x + ["--format", "s8"], 2, "--format: 's8' is not a sample format: give s16, s24, s32 or f32"),
    ]
    for args, rc, text in table:
        r = krasio(*args)
        check(r.rc == rc, "exit status %d" % rc, r)
        check(text in (r.out if rc == 0 else r.err), "mentions %r" % text, r)
        check("Could not convert" not in r.err and "1.79769" not in r.err and "terminate" not in r.err,
              "no converter's or default range text", r)
    # No command: the help, on stderr, and the status of bad usage.
    r = krasio()
    check(r.rc == 2 and not r.out, "no command: exit status 2, nothing on stdout", r)
    check(all(word in r.err for word in ["list", "probe", "record", "Exit status"]), "the help on stderr", r)
    help_text = krasio("record", "--help").out
    check("--channels" in help_text and "--format" in help_text, "the help names --channels and --format")
    for hidden in ["--ring-blocks", "--test-writer-delay-ms", "--test-disk-bytes", "--test-rf64-at-bytes",
                   "--test-data-offset-bytes"]:
        check(hidden not in help_text, "the test option %s stays out of the help" % hidden)


@case
def list_devices():
    r = krasio("list")
    check(r.rc == 0, "exit status 0", r)
    rows = [line.split(None, 2) for line in r.out.splitlines()[1:]]
    expected = [[str(i), SIM_CLSIDS[i], SIM_NAMES[i]] for i in range(8)]
    check(rows == expected, "one row per simulator class: index, CLSID, name", r)

    j = krasio("list", "--json")
    check(j.rc == 0, "exit status 0 with --json", j)
    try:
        devices = json.loads(j.out)["devices"]
        check([[str(d["index"]), d["clsid"], d["name"]] for d in devices] == expected, "the JSON list", j)
        check(not any(d["filtered"] for d in devices), "no simulator class is filtered", j)
    except (ValueError, KeyError) as e:
        check(False, "valid JSON: %s" % e, j)

    a = krasio("list", "--all")
    check(a.rc == 0 and a.out == r.out, "--all adds nothing when no name is filtered", a)

    v = krasio("list", "--verbose")
    check(v.out == r.out, "--verbose leaves stdout alone", v)
    check("[info] TKrAsio::TKrAsio Enter" in v.err and "[info] TKrAsio::EnumerateDevices Exit" in v.err,
          "--verbose streams the library's messages with their level", v)
    check("[info]" not in r.err, "without --verbose no library message", r)


@case
def probe_device():
    expected = ("device 0: %s %s\nrates: 44100 48000 96000\ninputs: 2\n  0    In 1\n  1    In 2\n"
                % (DEMO, SIM_CLSIDS[0]))
    # Every way of naming the device.
    for device in ["0", DEMO, DEMO.lower(), SIM_CLSIDS[0].lower()]:
        r = krasio("probe", device)
        check(r.rc == 0 and r.out == expected, "probe %r: rates and inputs of the demo device" % device, r)
    # Its driver writes a line to standard output when it loads, as some
    # do: -o keeps the JSON apart from it.
    path = out_file("probe.json")
    r = krasio("probe", "KrAsio Simulator 2", "--json", "-o", win(path))
    check(r.rc == 0 and "krsim banner" in r.out, "the driver's own line went to stdout", r)
    try:
        data = json.load(open(path, encoding="utf-8"))
        check(data["status"] == "ok", "status ok", r)
        check(data["device"]["index"] == 1 and data["device"]["clsid"] == SIM_CLSIDS[1], "the device", r)
        check(data["rates"] == DEMO_RATES, "the rates", r)
        check(data["inputCount"] == 2, "the driver's input count", r)
        check(data["channels"] == [{"index": 0, "name": "In 1"}, {"index": 1, "name": "In 2"}], "the inputs", r)
    except (OSError, ValueError, KeyError) as e:
        check(False, "valid JSON in %s: %s" % (path, e), r)


@case
def many_inputs():
    """A device with 200 inputs: the probe says so (it lists 128), and the
    recorder takes any input the driver has, also beyond the list."""
    many = MANY  # 200 inputs, input c at 100 Hz x (c + 1)
    r = krasio("probe", many)
    check(r.rc == 0 and "\ninputs: 200 (128 listed)\n" in r.out, "the probe names the driver's count", r)
    j = krasio("probe", many, "--json")
    try:
        data = json.loads(j.out)
        check(data["inputCount"] == 200 and len(data["channels"]) == 128, "the JSON holds the count", j)
    except (ValueError, KeyError) as e:
        check(False, "valid JSON: %s" % e, j)
    table = [
        # options, the tones of the file's channels
        (["--left", "150"], [tone(150), tone(151)]),  # beyond the list, the next one on the right
        (["--left", "127"], [tone(127), tone(128)]),  # the list's last, and input 128 beside it
        (["--left", "199", "--right", "3"], [tone(199), tone(3)]),
        (["--channels", "199,127-129,0"], [tone(199), tone(127), tone(128), tone(129), tone(0)]),
    ]
    for options, tones in table:
        path = out_file("many.wav")
        r = krasio("record", many, "-o", win(path), "--seconds", "0.5", *options)
        check(r.rc == 0, "recorded %s" % options, r)
        check_wav(path, 48000, tones, 24000, 0, r)
    path = out_file("none.wav")
    for options in (["--left", "200"], ["--channels", "0-7,200"]):
        r = krasio("record", many, "-o", win(path), "--seconds", "0.5", *options)
        check(r.rc == 2 and "input channel 200 of 'KrAsio Simulator 4' cannot be recorded; it has 200 inputs" in r.err
              and "the inputs 128 to 199" in r.err, "an input it does not have is refused, naming its count", r)
        check(not os.path.exists(path), "no file is left", r)


@case
def unknown_device():
    for device in ["Nope", "8", "KrAsio"]:
        for command in (["probe", device], ["record", device, "-o", win(out_file("x.wav"))]):
            r = krasio(*command)
            check(r.rc == 2, "exit status 2 for %r" % device, r)
            check(device in r.err and "give an index or an exact name" in r.err, "names the problem", r)
            check(all("  %d  %s" % (i, SIM_NAMES[i]) in r.err for i in range(8)), "lists the devices", r)
        check(not os.path.exists(out_file("x.wav")), "no file is left when nothing was recorded")


@case
def unusable_channel():
    for option in (["--left", "5"], ["--right", "2"], ["--left", "1", "--right", "7"], ["--channels", "0,1,5"],
                   ["--left", "5", "--format", "s24"]):
        path = out_file("x.wav")
        r = krasio("record", "0", "-o", win(path), "--seconds", "1", *option)
        check(r.rc == 2, "exit status 2 for %s" % option, r)
        check("cannot be recorded; it has 2 inputs; its input channels are: 0 In 1, 1 In 2" in r.err,
              "lists the channels the device has", r)
        check(not os.path.exists(path), "no file is left", r)


@case
def unwritable_output():
    folder = os.path.join(WORK, CASE + "-folder")
    os.makedirs(folder, exist_ok=True)
    table = [
        # path, text of the error
        (win(os.path.join(WORK, "no such folder", "x.wav")), "choose a path in a folder that exists"),
        (win(folder), "it is a folder"),
        # A device is refused before recording, not after a success summary.
        ("NUL", "it is a device, not a file"),
    ]
    for path, text in table:
        r = krasio("record", "0", "-o", path, "--seconds", "1")
        check(r.rc == 1, "exit status 1 for %s" % path, r)
        check("cannot " in r.err and text in r.err, "names the problem and the fix", r)
        check(not r.out, "no summary: nothing was recorded", r)
    check(os.listdir(folder) == [], "nothing is left in the folder", None)


@case
def record_duration():
    path = out_file("demo.wav")
    r = krasio("record", DEMO, "-o", win(path), "--seconds", "2", "--verbose")
    check(r.rc == 0, "exit status 0", r)
    block = block_frames(r)
    frames = check_wav(path, 48000, [440, 1000], 96000, block, r)
    s = summary(r)
    if s:
        check(s["frames"] == frames == delivered(r) and s["lost"] == 0 and s["stopped"] is None,
              "the file and the summary hold every delivered frame", r)
    check("[info] TKrAsio::StartCapture Exit with true" in r.err, "--verbose streams the library's log", r)
    check("\r" not in r.err and "dBFS  " not in r.err, "no status line when stderr is no terminal", r)


@case
def record_channels():
    table = [
        # options, tones of the file's channels
        ([], [440, 1000]),
        (["--left", "1", "--right", "0"], [1000, 440]),
        (["--left", "0", "--right", "0"], [440, 440]),
        (["--mono"], [440]),
        (["--left", "1", "--mono"], [1000]),
        (["--left", "1"], [1000]),  # no input after the left one: mono
    ]
    for options, tones in table:
        path = out_file("ch.wav")
        r = krasio("record", "0", "-o", win(path), "--seconds", "1", *options)
        check(r.rc == 0, "exit status 0 for %s" % options, r)
        check("[info]" not in r.err, "no library log without --verbose", r)
        check_wav(path, 48000, tones, 48000, 256, r)


@case
def record_rate():
    mono = "KrAsio Simulator 5"  # 44100 and 48000 Hz only, 1 kHz
    table = [
        # device, options, rate of the file, warning expected
        ("0", ["--rate", "44100"], 44100, None),
        ("0", ["--rate", "96000"], 96000, None),
        (mono, [], 48000, None),
        (mono, ["--rate", "96000"], 48000, "refused 96000 Hz; it accepts 44100, 48000 Hz; recording at 48000 Hz"),
        (mono, ["--rate", "22050"], 44100, "refused 22050 Hz; it accepts 44100, 48000 Hz; recording at 44100 Hz"),
    ]
    for device, options, rate, warning in table:
        path = out_file("rate.wav")
        r = krasio("record", device, "-o", win(path), "--seconds", "1", *options)
        check(r.rc == 0, "exit status 0 for %s %s" % (device, options), r)
        tones = [1000] if device == mono else [440, 1000]
        check_wav(path, rate, tones, rate, 256, r)
        if warning:
            check(warning in r.err, "the warning names the rate actually set", r)
        else:
            check("refused" not in r.err, "no warning", r)

    path = out_file("exact.wav")
    r = krasio("record", mono, "-o", win(path), "--rate", "96000", "--exact-rate")
    check(r.rc == 2, "--exact-rate refuses another rate", r)
    check("refused 96000 Hz" in r.err and "would be 48000 Hz" in r.err, "names the rates", r)
    check(not os.path.exists(path), "no file is left", r)

    r = krasio("record", mono, "-o", win(path), "--right", "1")
    check(r.rc == 2 and "its input channels are: 0 In 1" in r.err, "a mono device has no input 1", r)


def start_recording(path, capture, *options):
    # The writer lags a little behind, so that the ring still holds frames
    # when the stop comes: they must reach the file too.
    command = ["wine", EXE, "record", DEMO, "-o", win(path), "--verbose", "--test-writer-delay-ms", "50"] + list(options)
    # Wait until a good second of audio is on disk, so that the stop lands
    # mid-recording.
    process = spawn(command, capture, lambda: os.path.exists(path) and os.path.getsize(path) > 48000 * 4)
    return process, command


def finish_recording(process, command, capture):
    try:
        process.wait(timeout=RUN_LIMIT_S)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    out, err = capture.texts()
    return Result(command[2:], process.returncode, out, err)


def check_stopped_recording(path, r, reason):
    check(r.rc == 0, "exit status 0 after %s" % reason, r)
    s = summary(r)
    if not s:
        return
    check(s["stopped"] == reason, "the summary says it was stopped by %s" % reason, r)
    frames = check_wav(path, 48000, [440, 1000], result=r)
    check(frames > 48000, "stopped mid-recording, after a good second", r)
    check(s["lost"] == 0, "nothing lost", r)
    check(frames == s["frames"] == delivered(r), "the file holds every delivered frame", r)
    check(frames % block_frames(r) == 0, "whole blocks only: none was cut or half written", r)
    check_summary_is_so(s, frames, r)


@case
def record_ctrl_c():
    path = out_file("ctrl-c.wav")
    with Capture() as capture:
        process, command = start_recording(path, capture)
        process.send_signal(signal.SIGINT)  # Wine raises CTRL_C_EVENT in the program
        check_stopped_recording(path, finish_recording(process, command, capture), "Ctrl+C")


@case
def record_stop_file():
    path = out_file("stop.wav")
    stop = out_file("stop.flag")
    with Capture() as capture:
        process, command = start_recording(path, capture, "--stop-file", win(stop))
        open(stop, "w").close()
        check_stopped_recording(path, finish_recording(process, command, capture), "stop file")

    check(not os.path.exists(stop), "the stop file is removed after it stopped the recording")

    open(stop, "w").close()
    r = krasio("record", DEMO, "-o", win(path), "--stop-file", win(stop))
    check(r.rc == 2 and "exists already" in r.err, "a stop file left over from before is refused", r)
    os.remove(stop)
    r = krasio("record", DEMO, "-o", win(path), "--stop-file", win(os.path.join(WORK, "no such folder", "stop")))
    check(r.rc == 2 and "does not exist" in r.err, "a stop file in a folder that does not exist is refused", r)


@case
def record_slow_writer():
    path = out_file("slow.wav")
    r = krasio("record", DEMO, "-o", win(path), "--seconds", "2", "--ring-blocks", "4",
               "--test-writer-delay-ms", "200")
    check(r.rc == 3, "exit status 3: frames were lost", r)
    s = summary(r)
    if s:
        check(s["lost"] > 0, "the summary counts the lost frames", r)
        check("%d frames were lost" % s["lost"] in r.err, "an error names them", r)
        # The gaps smear the spectrum: no frequency check.
        frames = check_wav(path, 48000, [None, None], result=r)
        check_summary_is_so(s, frames, r)
        check(frames + s["lost"] == 96000, "every frame of the duration is written or counted as lost", r)


@case
def record_disk_full():
    path = out_file("full.wav")
    r = krasio("record", DEMO, "-o", win(path), "--seconds", "2", "--test-disk-bytes", "100000")
    check(r.rc == 1, "exit status 1", r)
    check("cannot write" in r.err and "frames written before it are in the file" in r.err
          and "free some space" in r.err, "names the problem, what was kept and the fix", r)
    s = summary(r)
    frames = check_wav(path, 48000, [440, 1000], (100000 - 44) // 4, 0, r)
    if s:
        check_summary_is_so(s, frames, r)
    check(os.path.getsize(path) == 44 + 4 * frames, "no partial frame after the data", r)

    # A disk with no room for a single frame: nothing recorded, no peak of nothing.
    keep = out_file("keep.wav")
    with open(keep, "wb") as f:
        f.write(b"precious")
    r = krasio("record", DEMO, "-o", win(keep), "--seconds", "1", "--test-disk-bytes", "44")
    check(r.rc == 1 and "cannot write" in r.err, "exit status 1 when not one frame fits", r)
    s = summary(r)
    if s:
        check_summary_is_so(s, 0, r)
    check(open(keep, "rb").read() == b"precious", "the existing file is left as it was", r)


@case
def probe_hang():
    # Generous time-outs: the probe's thread is terminated at the time-out
    # and should be in the hung creation by then, not still loading.
    r = krasio("probe", "KrAsio Simulator 6", "--timeout", "4000")
    check(r.rc == 4, "exit status 4", r)
    check("did not answer within 4000 ms while being probed" in r.err and "allow it longer with --timeout" in r.err,
          "names the problem and the fix", r)
    check("hangs" not in r.err, "a driver that did not answer in time may be slow: it is not called hung", r)
    j = krasio("probe", "5", "--timeout", "3000", "--json")
    try:
        data = json.loads(j.out)
        check(j.rc == 4 and data["status"] == "hung" and "3000 ms" in data["error"], "JSON status hung", j)
    except (ValueError, KeyError) as e:
        check(False, "valid JSON: %s" % e, j)


@case
def record_hang():
    table = [
        # device, step named in the error, time-out in ms, frames left in the
        # file (None: no file). The probe's thread is terminated at its
        # time-out; a generous one lets it reach the hung creation first even
        # on a loaded machine, rather than being cut down while it is still
        # loading system libraries.
        ("KrAsio Simulator 6", "while being probed", 4000, None),
        ("KrAsio Simulator 7", "while starting capture", 1000, None),
        ("KrAsio Simulator 8", "while stopping capture", 1000, 48000),
    ]
    for device, step, timeout, frames in table:
        path = out_file("hang.wav")
        r = krasio("record", device, "-o", win(path), "--seconds", "1", "--timeout", str(timeout))
        check(r.rc == 4, "exit status 4 for %s" % device, r)
        check("did not answer within %d ms %s" % (timeout, step) in r.err, "names the step", r)
        if frames is None:
            check(not os.path.exists(path), "no file is left", r)
        else:
            check_wav(path, 48000, [440, 1000], frames, 0, r)


@case
def keep_existing_file():
    """Nothing that fails or ends before the first frame touches an existing
    file, or leaves one behind."""
    mono = "KrAsio Simulator 5"  # 44100 and 48000 Hz only
    table = [
        # device, options, exit status, text of the error
        ("0", ["--left", "999"], 2, "cannot be recorded"),
        ("Nope", [], 2, "no device is called 'Nope'"),
        (mono, ["--rate", "96000", "--exact-rate"], 2, "refused 96000 Hz"),
        # No size limit (past 4 GiB the file is RF64), only a count of frames.
        ("0", ["--seconds", "1e30"], 2, "--seconds 1e30 is too long: give at most 20833333333.333 s at 48000 Hz"),
        ("0", ["--seconds", "0.00001"], 2, "shorter than one frame at 48000 Hz"),
        ("KrAsio Simulator 6", ["--timeout", "4000"], 4, "while being probed"),  # hangs in creation
        ("KrAsio Simulator 7", ["--timeout", "1000"], 4, "while starting capture"),
        ("KrAsio Simulator 2", ["--timeout", "1000"], 4, "delivered no audio within 1000 ms"),  # no clock
    ]
    content = bytes(range(256)) * 40
    # A temporary file that a killed recording to the same target left
    # behind (process ids are multiples of 4: never this program's own): it
    # hinders nothing and is left alone, as it may hold that recording.
    stale_name = os.path.basename(out_file("keep.wav")) + ".krasio-1.part"
    stale = os.path.join(WORK, stale_name)

    def put_stale():
        with open(stale, "wb") as f:
            f.write(b"RIFF of a killed run")

    for device, options, rc, text in table:
        for existing in (True, False):
            path = out_file("keep.wav")
            put_stale()
            if existing:
                with open(path, "wb") as f:
                    f.write(content)
            r = krasio("record", device, "-o", win(path), *options)
            check(r.rc == rc and text in r.err, "exit status %d and the error for %s %s" % (rc, device, options), r)
            if existing:
                check(os.path.exists(path) and open(path, "rb").read() == content,
                      "the existing file is exactly as it was after %s %s" % (device, options), r)
            else:
                check(not os.path.exists(path), "no file is left after %s %s" % (device, options), r)
            check(leftovers(path, [stale_name]) == [], "no temporary file is left: %s" % leftovers(path), r)
            check(open(stale, "rb").read() == b"RIFF of a killed run", "the stale temporary file is left alone", r)

    # A recording that starts replaces the file, the stale temporary file
    # beside it notwithstanding.
    path = out_file("keep.wav")
    put_stale()
    with open(path, "wb") as f:
        f.write(content)
    r = krasio("record", "0", "-o", win(path), "--seconds", "1")
    check(r.rc == 0, "exit status 0", r)
    check_wav(path, 48000, [440, 1000], 48000, 0, r)
    check(leftovers(path, [stale_name]) == [], "no temporary file is left", r)
    check(open(stale, "rb").read() == b"RIFF of a killed run", "the stale temporary file is left alone", r)
    os.remove(stale)


@case
def record_killed():
    """Ended without warning (under Wine SIGTERM and SIGKILL run no handler):
    the header still counts every whole frame in the file."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        path = out_file("killed.wav")
        with Capture() as capture:
            command = ["wine", EXE, "record", DEMO, "-o", win(path)]
            # More than a second on disk, and not on a multiple of the old
            # refresh interval.
            process = spawn(command, capture, lambda: os.path.exists(path) and os.path.getsize(path) > 300000)
            time.sleep(0.3)
            process.send_signal(sig)
            r = finish_recording(process, command, capture)
        if not check(os.path.exists(path), "the recording is in the named file after %s" % sig.name, r):
            continue
        size = os.path.getsize(path)
        # A recording without a duration may pass 4 GiB: its header holds
        # the room for RF64's sizes.
        check([tag for tag, _, _ in wav_chunks(path)[1]][:2] == ["JUNK", "fmt "],
              "the header reserves the room of RF64's sizes", r)
        in_file = (size - data_offset(path)) // 4
        header = check_wav(path, 48000, [440, 1000], result=r)
        # The header is written before each write, counting it: it never
        # counts fewer frames than the file holds, at most one write more.
        check(in_file > 48000 and in_file <= header <= in_file + 64 * 1024 // 4,
              "after %s the header counts every whole frame in the file (%d in the header, %d in the file)"
              % (sig.name, header, in_file), r)
        p = subprocess.run(["sox", path, "-n", "stat"], capture_output=True, text=True)
        m = re.search(r"Samples read:\s+(\d+)", p.stderr)
        check(m is not None and int(m.group(1)) == 2 * in_file,
              "after %s sox reads every whole frame in the file: %s" % (sig.name, p.stderr[-300:]), r)


@case
def record_ctrl_c_hang():
    """Ctrl+C (or the stop file) always ends the program, even while a
    driver step hangs with --timeout 0: the status of a hang, naming the
    step."""
    stop = out_file("stop.flag")
    table = [
        # device, options, the library's line that shows the step began,
        # step, frames left in the file (None: no file), how it is stopped
        ("KrAsio Simulator 7", [], "TKrAsio::StartCapture Enter", "while starting capture", None, "Ctrl+C"),
        ("KrAsio Simulator 8", ["--seconds", "1"], "TKrAsio::StopCapture Enter", "while stopping capture", 48000,
         "Ctrl+C"),
        ("KrAsio Simulator 6", [], "TKrAsio::GetDeviceData Enter", "while being probed", None, "Ctrl+C"),
        ("KrAsio Simulator 7", ["--stop-file", win(stop)], "TKrAsio::StartCapture Enter", "while starting capture",
         None, "stop file"),
        # Stopped mid-recording: the stop that the request starts hangs.
        ("KrAsio Simulator 8", [], "TKrAsio::StartCapture Exit with true", "while stopping capture", "some",
         "Ctrl+C"),
        ("KrAsio Simulator 8", ["--stop-file", win(stop)], "TKrAsio::StartCapture Exit with true",
         "while stopping capture", "some", "stop file"),
    ]
    for device, options, started, step, frames, how in table:
        path = out_file("hang.wav")
        with Capture() as capture:
            command = ["wine", EXE, "record", device, "-o", win(path), "--timeout", "0", "--verbose"] + options
            process = spawn(command, capture, lambda: started in capture.texts()[1])
            time.sleep(1.0)  # well inside the hung call
            if how == "Ctrl+C":
                process.send_signal(signal.SIGINT)
            else:
                open(stop, "w").close()
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                check(False, "%s ends the program while %s %s" % (how, device, step))
            out, err = capture.texts()
        r = Result(command[2:], process.returncode, out, err)
        check(r.rc == 4, "exit status 4 after %s %s" % (how, step), r)
        check("within 2000 ms of the stop request " + step in r.err and "its driver hangs" in r.err,
              "names the step", r)
        if frames is None:
            check(not os.path.exists(path) and leftovers(path) == [], "no file is left", r)
        elif frames == "some":
            check(check_wav(path, 48000, [440, 1000], None, 0, r) > 0, "the frames before the stop are in the file", r)
        else:
            check_wav(path, 48000, [440, 1000], frames, 0, r)
        if how == "stop file":
            check(not os.path.exists(stop), "the stop file is removed", r)


@case
def record_stall():
    """A device that stops delivering mid-recording: after the stall limit
    the recording stops, the file is finished, and the status is 4."""
    pauses = "KrAsio Simulator 3"  # its clock stops after 188 blocks and resumes 3 s later
    table = [
        # device, options, exit status, frames in the file
        (pauses, ["--seconds", "10"], 4, 188 * 256),  # the default limit, 2 s
        (pauses, ["--stall-timeout", "500", "--seconds", "5"], 4, 188 * 256),
        # The pause is shorter than the limit; its position ran on without a
        # gap while its clock stood still: the 3 s are missing (status 3).
        (pauses, ["--stall-timeout", "5000", "--seconds", "2"], 3, 96000),
    ]
    for device, options, rc, frames in table:
        path = out_file("stall.wav")
        started = time.monotonic()
        r = krasio("record", device, "-o", win(path), *options)
        check(r.rc == rc, "exit status %d for %s %s" % (rc, device, options), r)
        check_wav(path, 48000, [440, None], frames, 0, r)
        s = summary(r)
        if s:
            check_summary_is_so(s, frames, r)
            check(s["stalled"] == (rc == 4), "the summary says whether the device stopped delivering", r)
        if rc == 4:
            check("stopped delivering audio after %d frames" % frames in r.err, "the error names the frames", r)
            check(time.monotonic() - started < 60, "the recording ended", r)
        if rc == 3:
            m = re.search(r"; (\d+) frames missing that the driver's position hides \(at frame (\d+)\)", r.out)
            # The clock's pause is 3 s of wall time; on a loaded machine the
            # paced clock may lose a few blocks around it, which the count
            # then does not include.
            check(m is not None and abs(int(m.group(1)) - 3 * 48000) <= 8 * 256,
                  "the summary names about 3 s of frames the position hides", r)
            check(m is not None and 188 * 256 <= int(m.group(2)) <= 188 * 256 + 48000 // 2,
                  "noticed soon after the pause, at frame %d" % (188 * 256), r)
            check("the driver's system time shows" in r.err and "clock jumped" not in r.out,
                  "an error explains it; the position showed no jump", r)


@case
def teardown_joined():
    """The program ends only after the library closed the driver, also when
    the driver's teardown is slow (150 ms per call) and the recording failed
    early: no thread outlives what it uses."""
    slow = "KrAsio Simulator 4"  # 200 inputs; slow stop, disposeBuffers and release (faults from switch 200 on)
    table = [
        # options, exit status, text of the error
        (["--left", "300"], 2, "input channel 300"),
        (["--rate", "22050", "--exact-rate"], 2, "refused 22050 Hz"),
        (["--seconds", "0.5"], 0, None),
    ]
    for options, rc, text in table:
        for attempt in range(4):
            path = out_file("slow.wav")
            r = krasio("record", slow, "-o", win(path), "--verbose", *options)
            check(r.rc == rc and (text is None or text in r.err), "exit status %d for %s" % (rc, options), r)
            check("TKrAsio::~TKrAsio Exit" in r.err,
                  "the library's teardown finished before the program ended (%s)" % options, r)
            check("page fault" not in r.err and "Unhandled" not in r.err, "no crash on the way out", r)


@case
def record_driver_requests():
    """A driver whose clock jumps and that asks for a reset and a smaller
    buffer size mid-recording (its blocks then fill half their halves): the
    jump is reported at its place in the file (status 3: frames are
    missing), the blocks after the buffer-size change are dropped rather
    than written, the driver is reset and the recording resumes into the
    same file, the gap named."""
    path = out_file("requests.wav")
    r = krasio("record", "KrAsio Simulator 4", "-o", win(path), "--seconds", "1.5")
    check(r.rc == 3, "exit status 3: the clock jump left frames missing", r)
    check("the driver's clock jumped 1 times, 512 frames missing (at frame 51200)" in r.out,
          "the summary names the jump and where it is in the file", r)
    m = re.search(r"; (\d+) frames dropped after the driver changed its buffer size \(at frame 58880\)", r.out)
    check(m is not None and int(m.group(1)) > 0, "the summary names the blocks dropped and where", r)
    m = re.search(r"; 1 driver reset, a gap of about (\d+) frames", r.out)
    check(m is not None and int(m.group(1)) > 0, "the summary names the reset and its gap", r)
    check("asked for a reset; the driver was reset and the recording resumed" in r.err, "the reset is told", r)
    check("asked for a resync" in r.err and "reported changed latencies" in r.err, "so are the other requests", r)
    check("sample position jumped 1 times (512 frames missing, 0 delivered again) at frame 51200" in r.err,
          "an error explains the jump", r)
    frames = check_wav(path, 48000, [tone(0), tone(1)], 72000, 0, r)
    s = summary(r)
    if s:
        check_summary_is_so(s, frames, r)
    # The same as JSON.
    r = krasio("record", "KrAsio Simulator 4", "-o", win(path), "--seconds", "1.5", "--json")
    try:
        data = json.loads(r.out)
        check(r.rc == 3 and data["status"] == 3 and data["frames"] == 72000, "status and frames", r)
        check(data["clockJumps"] == {"jumps": 1, "framesSkipped": 512, "framesRepeated": 0}, "the jump", r)
        check(data["discontinuities"][:2] == [{"frame": 51200, "kind": "skip", "frames": 512},
                                              {"frame": 58880, "kind": "dropped", "frames": 0}],
              "the places in the file", r)
        check(data["resets"] == 1 and data["droppedFrames"] > 0, "the reset and the frames dropped", r)
        check(any("jumped 1 times" in text for text in data["problems"]), "the problems", r)
    except (ValueError, KeyError, IndexError) as e:
        check(False, "valid JSON: %s" % e, r)
    # Eight inputs at 24 bits through the stream set-up: the reset sets the
    # same stream up again and the recording resumes into the same file.
    r = krasio("record", MANY, "-o", win(path), "--seconds", "1.5", "--channels", "0-7", "--format", "s24", "--json")
    try:
        data = json.loads(r.out)
        check(r.rc == 3 and data["frames"] == 72000 and data["resets"] == 1 and data["droppedFrames"] > 0
              and data["inputs"] == list(range(8)) and data["format"] == "s24", "the stream survives the reset", r)
    except (ValueError, KeyError, IndexError) as e:
        check(False, "valid JSON: %s" % e, r)
    check_many(path, list(range(8)), "s24", 72000, r)


FORMATS = {
    # option: bits, sox's encoding, the summary's words
    "s16": (16, "Signed Integer PCM", "16-bit"),
    "s24": (24, "Signed Integer PCM", "24-bit"),
    "s32": (32, "Signed Integer PCM", "32-bit"),
    "f32": (32, "Floating Point PCM", "32-bit float"),
}


def record_steadily(*args):
    """krasio record with these arguments, again (up to three times in all)
    when the simulated driver's clock thread was starved (a busy machine:
    its blocks fell behind the system time, which the recorder rightly
    reports with status 3); the cases using it check the file's layout and
    content, not the pacing."""
    for attempt in range(3):
        r = krasio("record", *args)
        starved = r.rc == 3 and "frames missing that the driver's position hides" in r.out
        if not starved:
            return r
        print("the simulated driver fell behind the system time (a busy machine); recording again")
    return r


def check_many(path, inputs, fmt, frames, r, container=None, start=0):
    """A recording of MANY's `inputs` in `fmt` read back by sox and by
    libsndfile: layout, length, and every input's tone in its place.
    libsndfile names an extensible file WAVEX."""
    if container is None:
        container = "WAV" if fmt == "s16" and len(inputs) <= 2 else "WAVEX"
    bits, encoding, _ = FORMATS[fmt]
    check_wav(path, 48000, [tone(i) for i in inputs], frames, 0, r, start=start)
    try:
        check(soxi(path, "-b") == bits and soxi(path, "-e") == encoding,
              "%s: sox reads %d-bit %s" % (path, bits, encoding), r)
    except AssertionError as e:
        check(False, str(e), r)
    check_soundfile(path, 48000, [tone(i) for i in inputs], frames, fmt, r, container=container, start=start)


@case
def record_many_channels():
    """8 and 32 inputs (out of order, beyond the probe's list, one twice) in
    every output format, from inputs of mixed sample types: the extensible
    header, each input's tone in its place, each channel's peak."""
    layouts = [
        ("0-7", list(range(8))),
        ("199,0-28,150,3", [199] + list(range(29)) + [150, 3]),
    ]
    for channel_list, inputs in layouts:
        for fmt, (bits, _, words) in FORMATS.items():
            path = out_file("%d-%s.wav" % (len(inputs), fmt))
            r = record_steadily(MANY, "-o", win(path), "--seconds", "0.5", "--channels", channel_list, "--format", fmt)
            check(r.rc == 0, "recorded %d inputs as %s" % (len(inputs), fmt), r)
            check("(0.500 s, %d channels, %s, 48000 Hz)" % (len(inputs), words) in r.out, "the summary's layout", r)
            # The sines' sampled peaks lie within a few hundredths of a dB of -6.0.
            named = re.findall(r"in(\d+) (-?[\d.]+) dBFS", r.out.split("; peak ")[-1])
            check([int(n) for n, _ in named] == inputs and all(-6.2 < float(db) < -5.9 for _, db in named),
                  "every channel's peak, named by its input", r)
            form, chunks = wav_chunks(path)
            expected = ["fmt ", "fact", "data"] if fmt == "f32" else ["fmt ", "data"]
            check(form == "RIFF" and [c[0] for c in chunks] == expected,
                  "a recording of known length keeps to RIFF; float files have their fact chunk", r)
            check_many(path, inputs, fmt, 24000, r)
    # Two channels in another format than 16-bit, from --left and --right.
    path = out_file("stereo-s32.wav")
    r = record_steadily(MANY, "-o", win(path), "--seconds", "0.5", "--left", "5", "--right", "2", "--format", "s32")
    check(r.rc == 0 and "(0.500 s, stereo, 32-bit, 48000 Hz)" in r.out and "peak in5 -6.0 dBFS, in2 -6.0 dBFS" in r.out,
          "--left and --right in another format", r)
    check_many(path, [5, 2], "s32", 24000, r)

    # The summary as JSON: each channel's input and peak.
    path = out_file("json.wav")
    r = record_steadily(MANY, "-o", win(path), "--seconds", "0.5", "--channels", "7,0-2", "--format", "f32", "--json")
    try:
        data = json.loads(r.out)
        check(r.rc == 0 and data["channels"] == 4 and data["format"] == "f32" and data["inputs"] == [7, 0, 1, 2]
              and all(-6.2 < db < -5.9 for db in data["peaks"]) and len(data["peaks"]) == 4
              and data["rf64"] is False and data["frames"] == 24000,
              "channels, format, inputs, peaks and the container", r)
    except (ValueError, KeyError) as e:
        check(False, "valid JSON: %s" % e, r)
    # A 16-bit stereo recording says so too, with its inputs.
    r = record_steadily(DEMO, "-o", win(path), "--seconds", "0.5", "--json")
    try:
        data = json.loads(r.out)
        check(data["format"] == "s16" and data["inputs"] == [0, 1] and data["peaks"] == [-6.0, -6.0],
              "the 16-bit stereo recording's inputs and peaks", r)
        check("(0.500 s, stereo, 48000 Hz)" in data["summary"] and "peak L -6.0 dBFS, R -6.0 dBFS" in data["summary"],
              "its summary line as before", r)
    except (ValueError, KeyError) as e:
        check(False, "valid JSON: %s" % e, r)


@case
def record_rf64():
    """Past the RIFF limit a file becomes RF64 and keeps every frame: with
    the limit lowered, and for real past 4 GiB (the data begins with a
    sparse hole of silence, so the file is made in a moment)."""
    path = out_file("low.wav")
    r = record_steadily(DEMO, "-o", win(path), "--seconds", "1", "--test-rf64-at-bytes", "100000", "--json")
    data = json.loads(r.out) if r.out.startswith("{") else {}
    check(r.rc == 0 and data.get("rf64") is True, "exit status 0, and the JSON says RF64", r)
    form, chunks = wav_chunks(path)
    check(form == "RF64" and [c[0] for c in chunks] == ["ds64", "fmt ", "data"], "an RF64 file with its ds64 record", r)
    check_wav(path, 48000, [440, 1000], 48000, 0, r)
    check_soundfile(path, 48000, [440, 1000], 48000, "s16", r, container="RF64")

    # Past 4 GiB: 8 channels of 24 bits after a hole of 2^32 bytes.
    path = out_file("big.wav")
    hole = (1 << 32) // 24
    r = record_steadily(MANY, "-o", win(path), "--seconds", "0.5", "--channels", "0-7", "--format", "s24",
                        "--test-data-offset-bytes", str(1 << 32))
    check(r.rc == 0, "recorded past 4 GiB", r)
    form, chunks = wav_chunks(path)
    check(form == "RF64" and [c[0] for c in chunks] == ["ds64", "fmt ", "data"], "an RF64 file", r)
    with open(path, "rb") as f:
        head = f.read(48)
    riff, data_bytes, samples = (int.from_bytes(head[at:at + 8], "little") for at in (20, 28, 36))
    total = hole + 24000
    check(data_bytes == 24 * total and samples == total and riff == os.path.getsize(path) - 8
          and os.path.getsize(path) == data_offset(path) + 24 * total,
          "the ds64 record holds the sizes past 4 GiB (%d, %d, %d)" % (riff, data_bytes, samples), r)
    # sox reads the whole file to learn its length and to reach its end (it
    # does not seek in an RF64 file that large): one pass states what it
    # read and copies out the last frames, whose tones are found in the copy.
    tail = out_file("tail.wav")
    p = subprocess.run(["sox", "-S", path, tail, "trim", "%ds" % hole], capture_output=True, text=True)
    told = p.stderr.replace("\r", "\n")
    check(p.returncode == 0 and "Channels       : 8" in told and "24-bit Signed Integer PCM" in told
          and "= %d samples" % total in told,
          "sox reads the layout and the length, and copies out the frames after the hole: %s" % told[-600:], r)
    check_wav(tail, 48000, [tone(i) for i in range(8)], 24000, 0, r)
    check_soundfile(path, 48000, [tone(i) for i in range(8)], total, "s24", r, container="RF64", start=hole)
    try:
        import soundfile
        silence, _ = soundfile.read(path, frames=4800, start=hole - 4800, always_2d=True)
        check(not silence.any(), "the hole before the recording reads as silence", r)
    except RuntimeError as e:
        check(False, "soundfile reads the hole: %s" % e, r)
    os.remove(path)
    os.remove(tail)


def main():
    if CASE not in CASES:
        print("unknown case %s; cases: %s" % (CASE, ", ".join(CASES)))
        return 2
    os.makedirs(WORK, exist_ok=True)
    CASES[CASE]()
    print("%s: %d failed check(s)" % (CASE, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
