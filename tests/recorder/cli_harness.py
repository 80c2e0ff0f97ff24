"""What the recorder's tests share: running krasio.exe under Wine and
catching what it prints, the checks and their failures, reading its WAV
files back with sox and its closing summary line.

The test program's arguments (EXE WORKDIR CASE) are read here.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

EXE, WORK, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
RUN_LIMIT_S = 120  # a guard against a hung program, not a speed check

failures = []


def check(condition, what, result=None):
    if condition:
        return True
    text = "FAILED: " + what
    if result is not None:
        text += "\n  command: %s\n  exit: %s\n  stdout: %s\n  stderr: %s" % (
            " ".join(result.args), result.rc, result.out.strip(), result.err.strip())
    failures.append(text)
    print(text)
    return False


class Result:
    def __init__(self, args, rc, out, err):
        self.args, self.rc, self.out, self.err = args, rc, out.replace("\r\n", "\n"), err.replace("\r\n", "\n")


class Capture:
    """stdout and stderr of a program, into files rather than pipes: a
    wineserver that the program starts inherits them and lingers after the
    program ends, so a pipe would reach its end only when the server goes."""

    def __enter__(self):
        # Appending: the program writes at the end whatever offset the
        # shared file description has while this side reads it.
        self.out, self.err = tempfile.TemporaryFile("a+"), tempfile.TemporaryFile("a+")
        return self

    def texts(self):
        self.out.seek(0)
        self.err.seek(0)
        return self.out.read(), self.err.read()

    def reset(self):
        for f in (self.out, self.err):
            f.seek(0)
            f.truncate()

    def __exit__(self, *exc):
        self.out.close()
        self.err.close()


def spawn(command, capture, ready, limit_s=60):
    """Starts `command` with its output in `capture` and returns the process
    once ready() holds, it ended, or limit_s passed."""
    process = subprocess.Popen(command, stdout=capture.out, stderr=capture.err)
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline and process.poll() is None and not ready():
        time.sleep(0.05)
    check(not (process.poll() == 0 and capture.texts() == ("", "")),
          "`%s` ended with status 0 and no output: it never ran, or died at once" % " ".join(command[1:]))
    return process


def krasio(*args):
    """Runs krasio.exe with these arguments. Every run of the program prints
    something (rows, a summary, an error or the help): a run that ends with
    status 0 and no output at all never ran, or died at once (a Wine program
    whose server goes away ends with status 0), and is a failure."""
    command = ["wine", EXE] + list(args)
    with Capture() as c:
        p = subprocess.run(command, stdout=c.out, stderr=c.err, timeout=RUN_LIMIT_S)
        out, err = c.texts()
    result = Result(list(args), p.returncode, out, err)
    check(p.returncode != 0 or out or err,
          "`wine krasio.exe %s` ended with status 0 and no output: it never ran, or died at once" % " ".join(args))
    return result


def win(path):
    """The Windows form of a Unix path, through Wine's Z: drive."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def leftovers(path, ignore=()):
    """Files beside `path` whose names start with its name (temporary
    files), but for those in `ignore`."""
    folder, name = os.path.split(path)
    if not os.path.isdir(folder):
        return []
    return sorted(f for f in os.listdir(folder) if f.startswith(name) and f != name and f not in ignore)


def out_file(name):
    """A fresh path in the work folder: the file and any temporary file of a
    recording to it (left by a run that was killed) are removed."""
    path = os.path.join(WORK, CASE + "-" + name)
    for stale in [path] + [os.path.join(WORK, f) for f in leftovers(path)]:
        if os.path.exists(stale):
            os.remove(stale)
    return path


# --- reading WAV files back with sox ---------------------------------------

def wav_chunks(path):
    """The file's form ("RIFF" or "RF64") and its chunks up to the data:
    [(tag, offset of the chunk's body, its 32-bit size)]; nothing for a
    missing file."""
    if not os.path.exists(path):
        return "", []
    with open(path, "rb") as f:
        head = f.read(4096)
    chunks, at = [], 12
    while at + 8 <= len(head):
        tag, size = head[at:at + 4].decode("latin-1"), int.from_bytes(head[at + 4:at + 8], "little")
        chunks.append((tag, at + 8, size))
        if tag == "data":
            break
        at += 8 + size + (size & 1)
    return head[:4].decode("latin-1"), chunks


def data_offset(path):
    """Where the samples begin (0 when the file has no data chunk)."""
    return ([offset for tag, offset, _ in wav_chunks(path)[1] if tag == "data"] + [0])[0]


def soxi(path, flag):
    p = subprocess.run(["soxi", flag, path], capture_output=True, text=True)
    if p.returncode != 0:
        raise AssertionError("soxi cannot read %s: %s" % (path, p.stderr.strip()))
    text = p.stdout.strip()
    return int(text) if text.isdigit() else text


# --- and with libsndfile (Python's soundfile), a reader of its own -----------

SUBTYPES = {"s16": "PCM_16", "s24": "PCM_24", "s32": "PCM_32", "f32": "FLOAT"}


def check_soundfile(path, rate, tones, frames, fmt, result=None, container="WAV", start=0, amplitude=0.5):
    """libsndfile's reading: container, rate, channels, frames and sample
    format as given, and from frame `start` on each channel's strongest
    frequency within a bin and a half of `tones` and its peak at
    `amplitude` (the simulator's sines)."""
    import numpy
    import soundfile
    try:
        info = soundfile.info(path)
    except RuntimeError as e:
        return check(False, "soundfile cannot read %s: %s" % (path, e), result)
    ok = check(info.format == container and info.samplerate == rate and info.channels == len(tones)
               and info.frames == frames and info.subtype == SUBTYPES[fmt],
               "%s: soundfile reads %s, %d Hz, %d channels, %d frames, %s (it reads %s, %d Hz, %d channels, %d "
               "frames, %s)" % (path, container, rate, len(tones), frames, SUBTYPES[fmt], info.format,
                                info.samplerate, info.channels, info.frames, info.subtype), result)
    if not ok:
        return False
    data, _ = soundfile.read(path, start=start, dtype="float64", always_2d=True)
    window = numpy.hanning(len(data))
    bin_width = rate / len(data)
    for c, tone in enumerate(tones):
        spectrum = numpy.abs(numpy.fft.rfft(data[:, c] * window))
        found = numpy.argmax(spectrum) * bin_width
        peak = numpy.max(numpy.abs(data[:, c]))
        ok = check(abs(found - tone) <= 1.5 * bin_width and abs(peak - amplitude) < 0.01,
                   "%s: soundfile finds channel %d at %.0f Hz with a peak of %.4f, expected %d Hz and %.1f"
                   % (path, c + 1, found, peak, tone, amplitude), result) and ok
    return ok


def dominant_frequency(path, channel, start=0):
    """The frequency of the strongest bin of sox's spectrum of one channel
    (from frame `start` on), summed over all of sox's analysis windows."""
    trim = ["trim", "%ds" % start] if start else []
    p = subprocess.run(["sox", path, "-n"] + trim + ["remix", str(channel), "stat", "-freq"],
                       capture_output=True, text=True)
    power = {}
    for line in p.stderr.splitlines():
        parts = line.split()
        if len(parts) != 2:
            continue
        try:
            frequency, magnitude = float(parts[0]), float(parts[1])
        except ValueError:
            continue
        power[frequency] = power.get(frequency, 0.0) + magnitude
    if not power:
        raise AssertionError("sox gave no spectrum for %s: %s" % (path, p.stderr[-300:]))
    return max(power, key=power.get)


def check_wav(path, rate, tones, frames=None, tolerance=0, result=None, start=0):
    """rate and channel count (len(tones)) as given, `frames` frames give or
    take `tolerance`, and each channel's dominant frequency (from frame
    `start` on) within a bin and a half of sox's spectrum (not checked for a
    tone of None)."""
    try:
        check(soxi(path, "-r") == rate, "%s: rate %d" % (path, rate), result)
        check(soxi(path, "-c") == len(tones), "%s: %d channels" % (path, len(tones)), result)
        samples = soxi(path, "-s")
        if frames is not None:
            check(abs(samples - frames) <= tolerance,
                  "%s: %d frames, expected %d +- %d" % (path, samples, frames, tolerance), result)
        bin_width = rate / 4096.0
        for channel, tone in enumerate(tones, start=1):
            if tone is None:
                continue
            found = dominant_frequency(path, channel, start)
            check(abs(found - tone) <= 1.5 * bin_width,
                  "%s: channel %d at %.0f Hz, expected %d Hz" % (path, channel, found, tone), result)
        return samples
    except AssertionError as e:
        check(False, str(e), result)
        return -1


SUMMARY = re.compile(
    r"^recorded (\d+) frames \((?:([\d.]+) s, )?(stereo|mono|\d+ channels)(?:, (?:16|24|32)-bit(?: float)?)?, (\d+) Hz\)"
    r"(?: to .*?|: no file written, .* left as it was)(?:; peak [^;]*)?"
    r"; lost (\d+) frames(?: \(([\d.]+) s of audio\))?"
    r"(?:; the driver's clock jumped [^;]*)?(?:; \d+ frames missing that the driver's position hides [^;]*)?"
    r"(?:; \d+ frames dropped after the driver changed its buffer size [^;]*)?(?:; \d+ driver resets?, [^;]*)?"
    r"(?:; stopped by ([^;]*))?(; the device stopped delivering)?$", re.M)


def summary(result):
    """The closing summary line: frames in the file, their duration (None
    when no file was written), rate, lost frames and their duration, the
    stop reason, and whether the device stopped delivering."""
    m = SUMMARY.search(result.out.strip())
    if not check(m is not None, "a summary line on stdout", result):
        return None
    return {"frames": int(m.group(1)), "seconds": None if m.group(2) is None else float(m.group(2)),
            "rate": int(m.group(4)), "lost": int(m.group(5)),
            "lost_seconds": None if m.group(6) is None else float(m.group(6)),
            "stopped": m.group(7), "stalled": m.group(8) is not None,
            "peaks": "; peak " in m.group(0)}


def check_summary_is_so(s, frames, result):
    """The summary states the frames in the file and their duration, and the
    lost frames and theirs, apart."""
    check(s["frames"] == frames, "the summary counts the %d frames in the file" % frames, result)
    if frames > 0:
        check(s["seconds"] is not None and abs(s["seconds"] - frames / s["rate"]) < 0.0006,
              "the duration is that of the frames in the file (%.3f s)" % (frames / s["rate"]), result)
    else:
        check(s["seconds"] is None and not s["peaks"], "no duration and no peak of nothing", result)
    if s["lost"] > 0:
        check(s["lost_seconds"] is not None and abs(s["lost_seconds"] - s["lost"] / s["rate"]) < 0.0006,
              "the lost frames' duration is stated apart", result)


def delivered(result):
    """Frames the driver delivered to the data callback (--verbose)."""
    m = re.search(r"the driver delivered (\d+) frames in (\d+) blocks of (\d+)", result.err)
    check(m is not None, "the delivered frames in the --verbose output", result)
    return int(m.group(1)) if m else -1


def block_frames(result):
    """The driver's block size, from the library's log (--verbose)."""
    m = re.search(r"ASIOGetBufferSize \(min: \d+, max: \d+, preferred: (\d+)", result.err)
    check(m is not None, "the library's buffer size line in the --verbose log", result)
    return int(m.group(1)) if m else 1
