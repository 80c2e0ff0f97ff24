// krasio: lists ASIO devices, probes one, and records from one into a WAV
// file, through krasio.dll like any host.
//
//   krasio list [--all] [--json] [--verbose]
//   krasio probe DEVICE [--timeout MS] [--json] [--verbose]
//   krasio record DEVICE -o FILE.wav [--left N] [--right N | --mono | --channels LIST]
//                 [--format s16|s24|s32|f32] [--rate HZ] [--exact-rate] [--seconds S] [--stop-file PATH] [--timeout MS]
//                 [--stall-timeout MS] [--verbose]
#include <windows.h>

#include <CLI/CLI.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "level_meter.h"
#include "option_values.h"
#include "process_end.h"
#include "sample_format.h"
#include "session.h"
#include "text.h"

#ifndef KRASIO_VERSION_TEXT
// Must be a string literal, since run() joins it to "krasio " by literal concatenation.
#define KRASIO_VERSION_TEXT "unknown"  // the build defines it from the project's version
#endif

namespace {

using namespace krrec;

// Shown under the general help and under each command's. Keep it in step with the constants in
// exit_codes.h, which are what the program returns.
constexpr const char* kExitHelp =
    "Exit status: 0 success, 1 failure, 2 bad usage (unknown device, unusable channel),\n"
    "3 frames lost while recording or skipped by the driver's clock, 4 the driver did not answer in time,\n"
    "delivered no audio or stopped delivering.";
constexpr const char* kDeviceHelp = "Device: its index in `krasio list`, its exact name, or its CLSID";

// Numbers are taken as text and checked by option_values.h, so that each
// error names its option and states its rule plainly.
CLI::Option* add_number(CLI::App& command, const char* name, std::string& text, const std::string& help,
                        const char* typeName) {
    // CLI11 keeps a reference to `text` and fills it while parsing, so the string must outlive the
    // parse.
    return command.add_option(name, text, help)->type_name(typeName);
}

// One numeric option as convert() needs it: the name for messages, the text as typed and the rule
// to check it by. It points to the text without owning it, so it is built in place for a single
// call.
struct NumberOption {
    const char* name;
    const std::string* text;
    WholeNumberRule rule;
};

// Converts the numeric options that were given; false after printing the
// first error.
bool convert(const NumberOption& option, std::uint64_t& value) {
    // On failure `value` keeps what it held; callers return kExitUsage at once and do not use it.
    std::string error;
    const std::optional<std::uint64_t> parsed = parse_whole_number(option.name, *option.text, option.rule, error);
    if (!parsed) {
        console::error(error);
        return false;
    }
    value = *parsed;
    return true;
}

// 86400000 ms is 24 hours, which fits the 32-bit unsigned the result is cast to.
const WholeNumberRule kTimeoutRule{0, 86400000, " ms", "wait forever"};
// Checks the number's form and range only; no device is consulted while the command line is read.
const WholeNumberRule kChannelRule{0, 65535, "", nullptr};

// Declares the commands and their options, parses, converts the texts that need checking, and
// hands the filled options to run_list(), run_probe() or run_record(). Command-line errors found
// here return kExitUsage before any of these is called. The variables bound to options are locals
// of this function, so they stay alive through the parse and the command.
int run(int argc, char** argv) {
    CLI::App app{"krasio: list, probe and record ASIO input devices through krasio.dll"};
    app.name("krasio");
    app.require_subcommand(1, 1);
    app.set_version_flag("--version", "krasio " KRASIO_VERSION_TEXT);

    // Flags and plain texts are bound straight to the option structs, so the parse itself fills
    // them in.
    ListOptions list;
    CLI::App* listCommand = app.add_subcommand("list", "List the installed ASIO devices: index, CLSID and name");
    listCommand->add_flag("--all", list.all, "Include the devices the name filter leaves out (ASIO4ALL-style wrappers)");
    listCommand->add_flag("--json", list.json, "Print JSON");
    listCommand->add_flag("--verbose", list.verbose, "Stream the library's log messages to stderr");

    ProbeOptions probe;
    std::string probeTimeout;
    CLI::App* probeCommand = app.add_subcommand("probe", "Show the rates a device accepts and its usable input channels");
    probeCommand->add_option("DEVICE", probe.device, kDeviceHelp)->required();
    // The pointer is kept because it tests true after the parse only if the option was given;
    // otherwise the default in ProbeOptions stands.
    CLI::Option* probeTimeoutOption =
        add_number(*probeCommand, "--timeout", probeTimeout,
                   "Give up on a driver that does not answer within MS ms (default 5000; 0: wait forever)", "MS");
    probeCommand->add_flag("--json", probe.json, "Print JSON");
    probeCommand
        ->add_option("-o,--output", probe.output,
                     "Write the result (JSON with --json) to this file instead of standard output, which some "
                     "drivers write to themselves when they load")
        ->type_name("FILE");
    probeCommand->add_flag("--verbose", probe.verbose, "Stream the library's log messages to stderr");

    RecordOptions record;
    // Raw texts, converted after the parse. An option that was not given leaves its field in
    // `record` untouched.
    std::string left, right, channelList, format, rate, seconds, timeout, stall, ringBlocks, writerDelay, diskBytes,
        rf64At, dataOffset;
    CLI::App* recordCommand = app.add_subcommand(
        "record", "Record into a WAV file (RF64 past 4 GiB) until the duration is reached, Ctrl+C, or the stop file appears");
    recordCommand->add_option("DEVICE", record.device, kDeviceHelp)->required();
    recordCommand
        ->add_option("-o,--output", record.output,
                     "WAV file to write; an existing one is replaced once the first audio is in the new one")
        ->required()
        ->type_name("FILE.wav");
    CLI::Option* leftOption = add_number(
        *recordCommand, "--left", left,
        "Input channel for the left (or only) side, as `krasio probe` lists them; default: the first", "N");
    CLI::Option* rightOption = add_number(
        *recordCommand, "--right", right,
        "Input channel for the right side; default: the input after --left (mono when there is none)", "N");
    CLI::Option* monoOption = recordCommand->add_flag("--mono", record.mono, "Record the left channel only");
    // CLI11 refuses this pair during the parse, whichever comes first. The conflicts of --channels
    // are tested by hand further down, where the message can explain what to write instead.
    rightOption->excludes(monoOption);
    CLI::Option* channelsOption =
        recordCommand
            ->add_option("--channels", channelList,
                         "Input channels to record, in the file's order: numbers and ranges such as 1,2,5-8 (at most "
                         "64; instead of --left, --right and --mono)")
            ->type_name("LIST");
    CLI::Option* formatOption =
        recordCommand
            ->add_option("--format", format,
                         "Sample format of the file: s16 (16-bit, the default), s24 (24-bit), s32 (32-bit) or f32 "
                         "(32-bit float)")
            ->type_name("FORMAT");
    CLI::Option* rateOption = add_number(*recordCommand, "--rate", rate,
                                         "Sample rate to ask for; a rate the device refuses is replaced by the "
                                         "nearest it accepts (default: 48000, else 44100, else the highest it accepts)",
                                         "HZ");
    recordCommand->add_flag("--exact-rate", record.exactRate, "Fail instead of recording at another rate than --rate");
    // Taken as text like the whole numbers, but read by parse_seconds(), as the result is a
    // double.
    CLI::Option* secondsOption =
        add_number(*recordCommand, "--seconds", seconds, "Stop after this much audio (default: until stopped)", "S");
    recordCommand
        ->add_option("--stop-file", record.stopFile,
                     "Also stop when this file appears (in a folder that exists); it is removed after it stopped the "
                     "recording")
        ->type_name("PATH");
    CLI::Option* timeoutOption =
        add_number(*recordCommand, "--timeout", timeout,
                   "Give up on a driver step (probe, open, set-up, start, stop, first block) that takes longer than "
                   "MS ms (default 5000; 0: wait forever)",
                   "MS");
    CLI::Option* stallOption =
        add_number(*recordCommand, "--stall-timeout", stall,
                   "Stop when the device delivers no audio for MS ms once it has started (default 2000, or ten "
                   "blocks when they last longer; 0: never)",
                   "MS");
    recordCommand->add_flag("--verbose", record.verbose, "Stream the library's log messages to stderr");
    recordCommand->add_flag("--json", record.json,
                            "Print the closing summary as JSON (frames, status, discontinuities with their file "
                            "frames, problems) instead of the summary line");
    // Test options: not shown in the help.
    CLI::Option* ringOption = add_number(*recordCommand, "--ring-blocks", ringBlocks, "Ring capacity in blocks", "N")->group("");
    CLI::Option* delayOption =
        add_number(*recordCommand, "--test-writer-delay-ms", writerDelay, "Writer sleeps after every write", "MS")->group("");
    CLI::Option* diskOption =
        add_number(*recordCommand, "--test-disk-bytes", diskBytes, "File may grow to this size", "N")->group("");
    CLI::Option* rf64AtOption =
        add_number(*recordCommand, "--test-rf64-at-bytes", rf64At, "RF64 past this RIFF size", "N")->group("");
    CLI::Option* dataOffsetOption =
        add_number(*recordCommand, "--test-data-offset-bytes", dataOffset, "Silence before the first frame", "N")
            ->group("");

    // Set after the commands were added, which would otherwise inherit it.
    app.footer("Run `krasio COMMAND --help` for a command's options.\n" + std::string(kExitHelp));
    for (CLI::App* command : {listCommand, probeCommand, recordCommand}) command->footer(kExitHelp);

    if (argc <= 1) {
        // No command: the help, on stderr, as a usage error.
        console::err(app.help());
        return kExitUsage;
    }
    const std::string first = argv[1];
    // Tested ahead of CLI11 so that the message can name the commands: `krasio rec` ends here. An
    // empty first argument or one starting with '-', such as --help, goes on to the parser.
    // argv[1] exists because argc <= 1 has already returned.
    if (!first.empty() && first[0] != '-' && first != "list" && first != "probe" && first != "record") {
        console::error("unknown command '" + first + "'; the commands are list, probe and record (see krasio --help)");
        return kExitUsage;
    }
    try {
        // CLI11 also throws ParseError for --help and --version, so the handler below covers
        // successful endings as well as errors.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out;
        std::ostringstream err;
        // exit() writes help and version text to the first stream and returns 0; for an error it
        // writes to the second and returns a code of its own.
        const int code = app.exit(e, out, err);
        if (!out.str().empty()) console::out(out.str());
        std::string text = err.str();
        while (!text.empty() && text.back() == '\n') text.pop_back();
        if (!text.empty()) console::err(text);
        // CLI11's error codes are folded into kExitUsage, so they cannot appear as exit statuses
        // the help does not list.
        return code == 0 ? kExitOk : kExitUsage;
    }

    // Scratch shared by the conversions below; each result is copied into its field before the
    // next one overwrites it.
    std::uint64_t value = 0;
    if (listCommand->parsed()) return run_list(list);
    if (probeCommand->parsed()) {
        if (*probeTimeoutOption) {
            if (!convert({"--timeout", &probeTimeout, kTimeoutRule}, value)) return kExitUsage;
            probe.timeoutMs = static_cast<unsigned>(value);
        }
        return run_probe(probe);
    }

    // Only `record` can get here: exactly one command is required, and the other two have
    // returned.
    if (*channelsOption) {
        if (*leftOption || *rightOption || *monoOption) {
            console::error("--channels cannot be combined with --left, --right or --mono: list every input in "
                           "--channels, in the file's order (such as --channels 1,0)");
            return kExitUsage;
        }
        std::string error;
        // The limit is kMaxChannels, the size of the level meter's arrays. Inside this block
        // `list` is the parsed channel list and hides the ListOptions of the same name.
        const auto list = parse_channel_list("--channels", channelList, kMaxChannels, error);
        if (!list) {
            console::error(error);
            return kExitUsage;
        }
        record.channels = *list;
    }
    if (*formatOption) {
        const auto parsed = parse_sample_format(format);
        if (!parsed) {
            console::error("--format: '" + format + "' is not a sample format: give s16, s24, s32 or f32");
            return kExitUsage;
        }
        record.format = *parsed;
    }
    if (*leftOption) {
        if (!convert({"--left", &left, kChannelRule}, value)) return kExitUsage;
        // The rule's ceiling of 65535 keeps the cast to int exact.
        record.left = static_cast<int>(value);
    }
    if (*rightOption) {
        if (!convert({"--right", &right, kChannelRule}, value)) return kExitUsage;
        record.right = static_cast<int>(value);
    }
    if (*rateOption) {
        // Only the range is checked here; whether the device accepts the rate is not known at this
        // point.
        if (!convert({"--rate", &rate, {1, 1000000, " Hz", nullptr}}, value)) return kExitUsage;
        record.rate = static_cast<unsigned>(value);
    }
    if (*secondsOption) {
        std::string error;
        const std::optional<double> parsed = parse_seconds("--seconds", seconds, error);
        if (!parsed) {
            console::error(error);
            return kExitUsage;
        }
        record.seconds = *parsed;
        // The text as typed travels along with the number.
        record.secondsText = seconds;
    }
    if (*timeoutOption) {
        if (!convert({"--timeout", &timeout, kTimeoutRule}, value)) return kExitUsage;
        record.timeoutMs = static_cast<unsigned>(value);
    }
    if (*stallOption) {
        // Has the same range as kTimeoutRule but its own wording, since 0 here means the stall
        // limit is off, not an endless wait.
        if (!convert({"--stall-timeout", &stall, {0, 86400000, " ms", "never"}}, value)) return kExitUsage;
        record.stallMs = static_cast<unsigned>(value);
    }
    if (*ringOption) {
        if (!convert({"--ring-blocks", &ringBlocks, {1, 4096, "", nullptr}}, value)) return kExitUsage;
        record.ringBlocks = static_cast<unsigned>(value);
    }
    if (*delayOption) {
        if (!convert({"--test-writer-delay-ms", &writerDelay, {0, 10000, " ms", nullptr}}, value)) return kExitUsage;
        record.writerDelayMs = static_cast<unsigned>(value);
    }
    if (*diskOption) {
        // Stays 64 bits wide from parsing to the field, so no cast narrows it, unlike the counts
        // and times above.
        if (!convert({"--test-disk-bytes", &diskBytes, {0, UINT64_MAX, "", "no limit"}}, value)) return kExitUsage;
        record.diskBytes = value;
    }
    if (*rf64AtOption) {
        // The ceiling is the largest value that the 32-bit size field of a RIFF header can hold.
        if (!convert({"--test-rf64-at-bytes", &rf64At, {0, 0xFFFFFFFFull, "", "at 4 GiB"}}, value)) return kExitUsage;
        record.rf64AtBytes = value;
    }
    if (*dataOffsetOption) {
        // 2^40 bytes is 1 TiB. The ull suffix is needed because shifting a 32-bit int by 40 is
        // undefined.
        if (!convert({"--test-data-offset-bytes", &dataOffset, {0, 1ull << 40, "", nullptr}}, value)) return kExitUsage;
        record.dataOffsetBytes = value;
    }
    return run_record(record);
}

}  // namespace

// Takes the arguments as UTF-16, so that device and file names outside the ANSI code page survive,
// and passes them to run() as UTF-8. Normal returns and standard exceptions alike leave through
// end_process().
int wmain(int argc, wchar_t** argv) {
    // The code page belongs to the console, which other programs share, so it is changed only when
    // messages really go to a terminal.
    if (krrec::console::stderr_is_terminal()) SetConsoleOutputCP(CP_UTF8);
    // CLI11 parses UTF-8.
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(krrec::to_utf8(argv[i]));
    // Pointers are taken only once `args` is complete: push_back may move the strings, and short
    // ones keep their characters inside the object, so earlier pointers would dangle. `args` must
    // also stay unchanged while run() uses them.
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    // Starts as a failure, so an exception that leaves run() before it returns a code ends with
    // status 1.
    int code = krrec::kExitFailed;
    try {
        code = run(argc, pointers.data());
    } catch (const std::exception& e) {
        krrec::console::error(std::string("unexpected failure: ") + e.what());
    }
    return krrec::end_process(code);
}
