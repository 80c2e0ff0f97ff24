// krasio: lists ASIO devices, probes one, and records from one into a WAV
// file, through krasio.dll like any host.
//
//   krasio list [--all] [--json]
//   krasio probe DEVICE [--timeout MS] [--json]
//   krasio record DEVICE -o FILE.wav [--left N] [--right N | --mono] [--rate HZ]
//                 [--seconds S] [--stop-file PATH] [--verbose]
#include <windows.h>

#include <CLI/CLI.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "session.h"
#include "text.h"

#ifndef KRASIO_VERSION_TEXT
#define KRASIO_VERSION_TEXT "unknown"  // the build defines it from the project's version
#endif

namespace {

using namespace krrec;

constexpr const char* kExitHelp =
    "Exit status: 0 success, 1 failure, 2 bad usage (unknown device, unusable channel),\n"
    "3 frames lost while recording, 4 the driver did not answer in time.";
constexpr const char* kDeviceHelp = "Device: its index in `krasio list`, its exact name, or its CLSID";

void add_timeout(CLI::App& command, unsigned& timeoutMs, const char* what) {
    command.add_option("--timeout", timeoutMs, what)->type_name("MS")->capture_default_str();
}

int run(int argc, char** argv) {
    CLI::App app{"krasio: list, probe and record ASIO input devices through krasio.dll"};
    app.name("krasio");
    app.require_subcommand(1, 1);
    app.set_version_flag("--version", "krasio " KRASIO_VERSION_TEXT);

    ListOptions list;
    CLI::App* listCommand = app.add_subcommand("list", "List the installed ASIO devices: index, CLSID and name");
    listCommand->add_flag("--all", list.all, "Include the devices the name filter leaves out (ASIO4ALL-style wrappers)");
    listCommand->add_flag("--json", list.json, "Print JSON");
    listCommand->add_flag("--verbose", list.verbose, "Stream the library's log messages to stderr");

    ProbeOptions probe;
    CLI::App* probeCommand = app.add_subcommand("probe", "Show the rates a device accepts and its usable input channels");
    probeCommand->add_option("DEVICE", probe.device, kDeviceHelp)->required();
    add_timeout(*probeCommand, probe.timeoutMs, "Give up on a driver that does not answer within MS ms (0: wait forever)");
    probeCommand->add_flag("--json", probe.json, "Print JSON");
    probeCommand->add_flag("--verbose", probe.verbose, "Stream the library's log messages to stderr");

    RecordOptions record;
    int left = -1;
    int right = -1;
    unsigned rate = 0;
    CLI::App* recordCommand = app.add_subcommand(
        "record", "Record 16-bit PCM into a WAV file until the duration is reached, Ctrl+C, or the stop file appears");
    recordCommand->add_option("DEVICE", record.device, kDeviceHelp)->required();
    recordCommand->add_option("-o,--output", record.output, "WAV file to write (replaced if it exists)")
        ->required()
        ->type_name("FILE.wav");
    CLI::Option* leftOption = recordCommand
                                  ->add_option("--left", left,
                                               "Input channel for the left (or only) side, as `krasio probe` lists "
                                               "them; default: the first")
                                  ->type_name("N")
                                  ->check(CLI::NonNegativeNumber);
    CLI::Option* rightOption = recordCommand
                                   ->add_option("--right", right,
                                                "Input channel for the right side; default: the input after --left "
                                                "(mono when there is none)")
                                   ->type_name("N")
                                   ->check(CLI::NonNegativeNumber);
    CLI::Option* monoOption = recordCommand->add_flag("--mono", record.mono, "Record the left channel only");
    rightOption->excludes(monoOption);
    CLI::Option* rateOption =
        recordCommand
            ->add_option("--rate", rate,
                         "Sample rate to ask for; a rate the device refuses is replaced by the nearest it accepts "
                         "(default: 48000, else 44100, else the highest it accepts)")
            ->type_name("HZ")
            ->check(CLI::Range(1u, 1000000u));
    recordCommand->add_flag("--exact-rate", record.exactRate, "Fail instead of recording at another rate than --rate");
    recordCommand->add_option("--seconds", record.seconds, "Stop after this much audio (default: until stopped)")
        ->type_name("S")
        ->check(CLI::PositiveNumber);
    recordCommand->add_option("--stop-file", record.stopFile, "Also stop when this file appears")->type_name("PATH");
    add_timeout(*recordCommand, record.timeoutMs,
                "Give up on a driver step (probe, open, set-up, start, stop, first block) that takes longer (0: wait forever)");
    recordCommand->add_flag("--verbose", record.verbose, "Stream the library's log messages to stderr");
    // Test options: not shown in the help.
    recordCommand->add_option("--ring-blocks", record.ringBlocks, "Ring capacity in blocks")->group("")->check(CLI::PositiveNumber);
    recordCommand->add_option("--test-writer-delay-ms", record.writerDelayMs, "Writer sleeps after every write")->group("");
    recordCommand->add_option("--test-disk-bytes", record.diskBytes, "File may grow to this size")->group("");

    // Set after the commands were added, which would otherwise inherit it.
    app.footer("Run `krasio COMMAND --help` for a command's options.\n" + std::string(kExitHelp));
    for (CLI::App* command : {listCommand, probeCommand, recordCommand}) command->footer(kExitHelp);

    const std::string first = argc > 1 ? argv[1] : "";
    if (!first.empty() && first[0] != '-' && first != "list" && first != "probe" && first != "record") {
        console::error("unknown command '" + first + "'; the commands are list, probe and record (see krasio --help)");
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out;
        std::ostringstream err;
        const int code = app.exit(e, out, err);
        if (!out.str().empty()) console::out(out.str());
        std::string text = err.str();
        while (!text.empty() && text.back() == '\n') text.pop_back();
        if (!text.empty()) console::err(text);
        return code == 0 ? kExitOk : kExitUsage;
    }

    if (listCommand->parsed()) return run_list(list);
    if (probeCommand->parsed()) return run_probe(probe);
    if (*leftOption) record.left = left;
    if (*rightOption) record.right = right;
    if (*rateOption) record.rate = rate;
    return run_record(record);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (krrec::console::stderr_is_terminal()) SetConsoleOutputCP(CP_UTF8);
    // CLI11 parses UTF-8.
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(krrec::to_utf8(argv[i]));
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    try {
        return run(argc, pointers.data());
    } catch (const std::exception& e) {
        krrec::console::error(std::string("unexpected failure: ") + e.what());
        return krrec::kExitFailed;
    }
}
