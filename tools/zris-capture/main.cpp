// zris-capture: turns a Bluetooth capture of an insole session into JSON lines, CSV tables, a
// summary or a picture.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ro_zirazi_dor.h"

#include "formats/binary_stdin.h"
#include "formats/byte_source.h"
#include "common/text.h"
#include "capture_decoder.h"
#include "outputs/csv_tables.h"
#include "outputs/json_lines.h"
#include "streams/message_selection.h"
#include "outputs/output_text.h"
#include "outputs/progress_bar.h"
#include "outputs/session_plot.h"
#include "outputs/session_summary.h"

namespace zris::capture {
namespace {

// Shown for -h, --help or help as the first argument, and after a usage error found before a
// command is known.
constexpr const char* TOOL_HELP = R"(Usage: zris-capture COMMAND FILE... [OPTIONS]

Decodes Bluetooth captures of insole sessions: every request and response of the
insole protocol, the sensor samples, and what went wrong on the link.

Commands:
  decode FILE...            one JSON object per line for every message on the link
  csv FILE... -o DIR        sensor tables, one CSV per capture, connection and kind
  summary FILE...           per connection: side, message counts, rate, gaps, errors
  plot FILE -o OUT.svg      a picture of the session: load and acceleration per insole

Options of every command:
  -o, --out PATH            where the output goes (standard output when decode and
                            summary are given none)
  --from TIME, --to TIME    keep what was captured from TIME on, and before TIME; a time
                            is in seconds since the Unix epoch, as the outputs write it
                            ("time" of decode, capture_time of csv): 1765560000.25
  --connection CONNECTION   keep one connection, named as the outputs name it: 0x0040
                            (hexadecimal), 64 (decimal), or with a controller hci1:0x0040
  --version                 the kit's version
  -h, --help                this text, or a command's details after the command

FILE is recognised from its content; "-" reads standard input. It may be:
  - a btsnoop log (datalink 1001, 1002 or 2001: Android snoop logs, btmon -w files);
  - a pcap or pcapng file (what Wireshark and dumpcap save) with HCI link type 187,
    201 or 254, or link type 256 or 272: packets sniffed over the air from the link
    layer; pcapng sections may follow each other (captures joined with cat);
  - a PacketLogger file (.pklg), in either byte order.
In link-layer captures a connection is followed from its CONNECT_IND; retransmitted,
empty, control and damaged (bad CRC) packets are left out, and encrypted links are
counted but not decoded.

Run "zris-capture COMMAND --help" for the details of a command. Unreadable input is
reported with the file name and byte offset, and the exit status is then 1; what came
before a truncated last record is still written, and the other files are still read.
A wrong command line gets exit status 2.
)";

// Each command's text is printed for --help after that command and follows any usage error found
// in that command's arguments.
constexpr const char* DECODE_HELP = R"(Usage: zris-capture decode FILE... [-o OUT] [--from TIME] [--to TIME] [--connection CONNECTION]

Writes one JSON object per line to standard output (or OUT), in capture order. Every line
has "time" (capture time, seconds since the Unix epoch), "connection" (the ACL connection
handle, or the access address in link-layer captures), "direction" ("hostToInsole" or
"insoleToHost") and, for what travelled on an ATT handle, "attHandle". pcapng files and
Linux monitor captures (btsnoop datalink 2001, link type 254) can hold several controllers:
every line of theirs has "controller" (the pcapng interface or monitor adapter index), and a
connection is the pair of controller and connection. Given several files, the lines come
file after file, and every line has "capture" (the file name as given). Then one of:
  "insoleResp"      a response, rendered exactly as the StreamParser renders it
  "insoleReq"       a request, rendered by the same rules
  "crcMismatch"     a frame whose CRC is wrong ("expected", "calculated", "rawFrame");
                    its contents are not decoded
  "undecodable"     a frame whose payload is not a message ("error", "payload")
  "droppedBytes"    bytes between frames that belong to none ("bytes", "count")
  "bufferOverflow"  a value that did not fit the stream buffer
  "linkProblem"     ACL or L2CAP trouble, such as a fragment without a start, or an
                    encrypted link
Byte strings are hexadecimal. Keys are in bytewise order.

Example:
  zris-capture decode btsnoop_hci.log | grep sensorData | head
)";

constexpr const char* CSV_HELP = R"(Usage: zris-capture csv FILE... -o DIR [--from TIME] [--to TIME] [--connection CONNECTION]

Writes sensor tables into DIR (created if missing), one CSV file per capture, connection
and kind, named after the capture's file name without its extension:
  session-connection-0040-pressure.csv   48 pressure channels: the values the insole sent
                                         (pressure_0 .. pressure_47), its resistances
                                         (raw_pressure_0_ohm .. raw_pressure_47_ohm), then
                                         their loads (load_0_newton .. load_47_newton)
  session-connection-0040-shear.csv      shear forces and raw shear values, 3 channels each
  session-connection-0040-imu.csv        accelerometer and gyroscope, raw values, scales, and
                                         the derived acceleration in mg and angular rate in dps
  session-connection-0040-battery.csv    charge, voltage and status (answers and samples)
Every table starts with a header row and the columns capture_time (seconds since the
Unix epoch), seq_num and timestamp_ms (the insole's clock), and side ("left" or "right",
empty until the insole has said which it is). Loads are calibrated for the side, so their
cells are empty where the side is not known. In link-layer captures the connection is the
access address (session-connection-71764140-pressure.csv). In pcapng and monitor captures
the controller comes before it: session-hci0-connection-0040-pressure.csv. Captures whose
names are alike (a/session.pklg and b/session.pklg) get -2, -3 and so on after the name,
in the order given: session-2-connection-0040-pressure.csv. Existing files of the same
name are replaced.

Example:
  zris-capture csv captures/*.pklg -o tables/
)";

constexpr const char* SUMMARY_HELP = R"(Usage: zris-capture summary FILE... [--json] [-o OUT] [--from TIME] [--to TIME] [--connection CONNECTION]

Prints, per capture, its format and records (and how many held no HCI packet), then, for
link-layer captures, the connections set up and the packets left out: retransmissions,
empty and control PDUs, encrypted packets and packets with a bad CRC, and each
connection's central and peripheral addresses from its CONNECT_IND. Then, per
connection ("hci1 0x0040" in pcapng and monitor captures, which name the controller): the
foot side (as the insole says, else as its advertising said), message counts by kind
in each direction, sensor samples and the sample rate (from the insole's clock),
sequence gaps and packets lost, CRC errors, undecodable frames, dropped bytes,
subscriptions (CCCD writes), and the firmware-update exchanges with their outcome.

With --json, one JSON object per capture and line instead, keys in bytewise order:
"capture", "format", "records", "recordsWithoutHci", "error" (null, or "message" and
"offset"), "linkLayer" (its counts), "connectionsNotListed", "linkProblemsElsewhere" and
"connections": per connection "connection", "controller" (where the format names one),
"side" ("DEVICE_LEFT", "DEVICE_RIGHT" or null), "fromInsole" and "toInsole" (counts by
kind), "samples", "sampleRateHz" (null when unknown), "sequenceGaps", "packetsLost",
"crcErrors", "undecodableFrames", "droppedBytes", "bufferOverflows", "linkProblems",
"subscriptions", "firmwareUpdateCount" and "firmwareUpdates" ("imageSize", "chunks", "chunkBytes",
"outcome").

Example:
  zris-capture summary btsnoop_hci.log
  zris-capture summary --json captures/*.pklg
)";

constexpr const char* PLOT_HELP = R"(Usage: zris-capture plot FILE -o OUT.svg [--from TIME] [--to TIME] [--connection CONNECTION]

Draws the session as an SVG picture: per insole, the total load in newtons (the sum of
the 48 pressure channels, each calibrated for the insole's side; samples from before the
side is known are not drawn) and the acceleration magnitude in g over capture time. Left
insoles are blue, right ones orange; triangles mark sequence gaps and crosses CRC errors.
Long sessions are thinned to the minimum and maximum of each short time span, so every
peak stays visible.

Example:
  zris-capture plot btsnoop_hci.log -o session.svg
)";

// The version macro is joined to the literals at compile time, so this is one constant string.
constexpr const char* VERSION_TEXT = "zris-capture " ZRIS_VERSION "\n";  // the kit's version

struct Command {
    std::string_view name;
    const char* help;
};
// Searched by name in parse_arguments; a name missing here is an unknown command.
constexpr Command COMMANDS[] = {
    {"decode", DECODE_HELP}, {"csv", CSV_HELP}, {"summary", SUMMARY_HELP}, {"plot", PLOT_HELP}};

// Filled in argument order by parse_arguments and checked as a whole by check_arguments before any
// file is read.
struct Arguments {
    std::string command;
    std::vector<std::string> files;
    std::string out;  // -o: the directory of csv, the picture of plot, or instead of standard output
    bool json = false;  // summary
    MessageSelection selection;
};

// Writes the message, a blank line and the help text to standard error; the status 2 becomes the
// exit status through main.
int usage_error(const std::string& message, const char* help) {
    std::fprintf(stderr, "zris-capture: %s\n\n%s", message.c_str(), help);
    return 2;
}

// Returns 0 so that printing help or the version ends the program successfully.
int print(const char* text) {
    std::fputs(text, stdout);
    return 0;
}

// Reads the value of an option into `parsed`; an error message when it is not one.
std::optional<std::string> take_option(std::string_view option, std::string_view value, Arguments& parsed) {
    // Each option may be given once; given tells whether it already holds a value, and a second
    // use yields "X is given twice".
    auto once = [&](bool given) { return given ? std::optional(concat(option, " is given twice")) : std::nullopt; };
    // An -o whose value is empty is rejected here, so a later -o cannot slip past the twice check
    // through an empty first value.
    if (option == "-o" || option == "--out") {
        if (auto twice = once(!parsed.out.empty())) return twice;
        if (value.empty()) return concat(option, " needs a path");
        parsed.out = value;
    } else if (option == "--from" || option == "--to") {
        // Both bounds share this code through a reference to the chosen field; whether from comes
        // before to is checked only once both are known, in check_arguments.
        std::optional<int64_t>& bound = option == "--from" ? parsed.selection.from_us : parsed.selection.to_us;
        if (auto twice = once(bound.has_value())) return twice;
        // The parse result is stored even when it failed, and the nullopt then turns into the
        // error below.
        bound = parse_capture_time(value);
        if (!bound) {
            return concat(option, " \"", value, "\" is not a capture time: seconds since the Unix epoch, ",
                          "at most six decimals (1765560000.25)");
        }
    } else {
        // Only --connection reaches this branch, since parse_arguments calls take_option for just
        // the five options it names.
        if (auto twice = once(parsed.selection.connection.has_value())) return twice;
        parsed.selection.connection = parse_connection_choice(value);
        if (!parsed.selection.connection) {
            return concat("--connection \"", value, "\" names no connection: 0x0040 (hexadecimal), 64 (decimal) ",
                          "or hci1:0x0040");
        }
    }
    return std::nullopt;
}

// What the whole command line must hold once every argument is read.
std::optional<std::string> check_arguments(const Arguments& parsed) {
    if (parsed.files.empty()) return "which capture file? (\"-\" for standard input)";
    // Standard input can be consumed once only, so "-" given twice is refused before anything is
    // read.
    if (std::count(parsed.files.begin(), parsed.files.end(), "-") > 1) return "standard input (\"-\") can be read once only";
    if (parsed.command == "csv" && parsed.out.empty()) return "-o DIR is needed";
    if (parsed.command == "plot" && parsed.out.empty()) return "-o OUT.svg is needed";
    if (parsed.command == "plot" && parsed.files.size() > 1) return "plot draws one capture at a time";
    const MessageSelection& window = parsed.selection;
    // Equal bounds are rejected as well: --from 10 --to 10 fails, as does --from 11 --to 10.
    if (window.from_us && window.to_us && *window.from_us >= *window.to_us) return "--from must come before --to";
    return std::nullopt;
}

// Returns the arguments, or the exit status when there is nothing more to do.
std::variant<Arguments, int> parse_arguments(int argc, char** argv) {
    // argv[0], the program name, is skipped.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) return usage_error("a command is needed", TOOL_HELP);
    // "help" as a word is recognised only in first place; after a command it counts as a file
    // name.
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") return print(TOOL_HELP);
    if (args[0] == "--version") return print(VERSION_TEXT);
    const Command* command = nullptr;
    for (const Command& candidate : COMMANDS) {
        // No break is needed: the command names are distinct, so at most one candidate matches.
        if (candidate.name == args[0]) command = &candidate;
    }
    if (command == nullptr) return usage_error("unknown command \"" + std::string(args[0]) + "\"", TOOL_HELP);
    // Positional initialisation in member order: command, files, out, json, selection.
    Arguments parsed{std::string(command->name), {}, {}, false, {}};
    for (size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Help and version end parsing at once, so arguments after them are never checked: "decode
        // --help --bogus" prints help and exits 0.
        if (arg == "--help" || arg == "-h") return print(command->help);
        if (arg == "--version") return print(VERSION_TEXT);
        // For any other command --json falls through to the unknown option branch below, since it
        // starts with '-'.
        if (arg == "--json" && parsed.command == "summary") {
            parsed.json = true;
        } else if (arg == "-o" || arg == "--out" || arg == "--from" || arg == "--to" || arg == "--connection") {
            // The next argument is taken as the value whatever it looks like: "-o --from" sets the
            // output path to "--from".
            if (i + 1 >= args.size()) return usage_error(std::string(arg) + " needs a value", command->help);
            // The pre-increment consumes the value, so the loop goes on after it.
            if (auto error = take_option(arg, args[++i], parsed)) return usage_error(*error, command->help);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage_error("unknown option \"" + std::string(arg) + "\"", command->help);
        } else {
            parsed.files.emplace_back(arg);
        }
    }
    // Checked only after every argument is read, so options and files may come in any order.
    if (auto error = check_arguments(parsed)) return usage_error(*error, command->help);
    return parsed;
}

int fail(const std::string& file, const std::string& message) {
    std::fprintf(stderr, "zris-capture: %s: %s\n", file.c_str(), message.c_str());
    return 1;
}

// The name used in error messages, JSON capture names and reports.
std::string display_name(const std::string& file) { return file == "-" ? "<stdin>" : file; }

bool write_file(const std::string& path, const std::string& contents) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    bool ok = std::fwrite(contents.data(), 1, contents.size(), out) == contents.size();
    // The file is closed even when the write fell short, and both must succeed for true.
    return std::fclose(out) == 0 && ok;
}

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Decodes one capture into `sink`, keeping what the selection keeps. An unreadable capture is
// reported, and its status is then 1.
struct Decoded {
    // Filled by decode_capture even when reading stopped early, so callers can still write what
    // was decoded.
    CaptureOutcome outcome;
    // 0, or 1 once an error was reported for this file.
    int status = 0;
    // False when the file could not be opened or standard input not switched to binary;
    // run_summary then writes no report for it.
    bool opened = true;
};
Decoded decode_file(const std::string& file, const MessageSelection& selection, MessageSink& sink) {
    std::string name = display_name(file);
    if (file == "-" && !make_stdin_binary()) return {{}, fail(name, "cannot read in binary mode"), false};
    std::FILE* input = file == "-" ? stdin : std::fopen(file.c_str(), "rb");
    if (input == nullptr) return {{}, fail(name, std::string("cannot open: ") + std::strerror(errno)), false};
    // For stdin the pointer held is null, and a unique_ptr never calls its deleter on null, so
    // standard input is not closed.
    File closer(input == stdin ? nullptr : input, std::fclose);
    FileSource source(input);
    SelectedMessages selected(selection, sink);
    // The filtering wrapper is bypassed when the selection keeps everything.
    MessageSink& target = selection.keeps_everything() ? sink : selected;

    ProgressBar progress(source.size());
    // Aggregate initialisation: status stays 0 and opened true; the callback passes each byte
    // count the decoder reports to the progress bar.
    Decoded decoded{decode_capture(source, target, [&](uint64_t bytes) { progress.update(bytes); })};
    progress.finish();
    // A read error gives status 1 but the partial outcome is still returned.
    if (const auto& error = decoded.outcome.error) {
        decoded.status = fail(name, "byte " + std::to_string(error->offset) + ": " + error->message);
    }
    return decoded;
}

// Standard output, or the file -o names.
std::optional<File> open_output(const std::string& path) {
    // Standard output gets a deleter that only flushes it, so one File type can own either it or a
    // real file.
    if (path.empty()) return File(stdout, [](std::FILE* out) { return std::fflush(out); });
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return std::nullopt;
    return File(out, std::fclose);
}

// Whatever was decoded is written out, even when reading stopped early.
int run_decode(const Arguments& args, std::FILE* out) {
    JsonLines lines(out);
    int status = 0;
    for (const std::string& file : args.files) {
        // With several files each line names its capture, set before that file is decoded; with
        // one file no capture name is set.
        if (args.files.size() > 1) lines.name_capture(display_name(file));
        // The worst status wins: a failed file makes the result 1, and the remaining files are
        // still read.
        status = std::max(status, decode_file(file, args.selection, lines).status);
    }
    // A failed write overrides the status with 1.
    if (!lines.flush()) status = fail(args.out.empty() ? "<stdout>" : args.out, "write failed");
    return status;
}

int run_summary(const Arguments& args, std::FILE* out) {
    int status = 0;
    for (const std::string& file : args.files) {
        SessionSummary summary;
        // A fresh SessionSummary per file, so each report covers one capture only.
        Decoded decoded = decode_file(file, args.selection, summary);
        status = std::max(status, decoded.status);
        // A file that was opened but failed partway still gets a report from what was decoded.
        if (!decoded.opened) continue;
        TextBuffer report;
        if (args.json) {
            summary.render_json(report, display_name(file), decoded.outcome);
            report.push_back('\n');
        } else {
            report.append(summary.render(display_name(file), decoded.outcome));
        }
        // The write result is not checked per file; write errors are caught once at the end by the
        // flush and ferror check.
        std::fwrite(report.data(), 1, report.size(), out);
    }
    // Either a failed flush or an error flag left by any earlier fwrite gives status 1.
    if (std::fflush(out) != 0 || std::ferror(out) != 0) status = fail(args.out.empty() ? "<stdout>" : args.out, "write failed");
    return status;
}

int run_csv(const Arguments& args) {
    std::error_code error;
    // With an error_code this does not throw, and an existing directory is no error.
    std::filesystem::create_directories(args.out, error);
    if (error) return fail(args.out, "cannot create directory: " + error.message());
    // Computed from the whole list at once so that alike names can be told apart; names[i] belongs
    // to files[i].
    std::vector<std::string> names = table_names(args.files);
    int status = 0;
    for (size_t i = 0; i < args.files.size(); ++i) {
        // One CsvTables per capture, named by its entry in names.
        CsvTables tables(args.out, names[i]);
        status = std::max(status, decode_file(args.files[i], args.selection, tables).status);
        // A failure to finish the tables gives status 1 and the other files are still processed.
        if (auto failure = tables.finish()) status = fail(args.out, *failure);
    }
    return status;
}

int run_plot(const Arguments& args) {
    SessionPlot plot;
    const std::string& file = args.files.front();
    // Only the first file is read; check_arguments has already refused more than one.
    int status = decode_file(file, args.selection, plot).status;
    std::string svg = plot.render(display_name(file));
    // The picture is written even when decoding stopped early, and a write failure replaces the
    // decode status with 1.
    if (!write_file(args.out, svg)) return fail(args.out, std::string("cannot write: ") + std::strerror(errno));
    return status;
}

int run(const Arguments& args) {
    // csv and plot write their own files, so only decode and summary go through open_output.
    if (args.command == "csv") return run_csv(args);
    if (args.command == "plot") return run_plot(args);
    // The output is opened before any input is read, so an unwritable -o fails before decoding
    // starts.
    auto out = open_output(args.out);
    if (!out) return fail(args.out, std::string("cannot write: ") + std::strerror(errno));
    // Only the four command names reach run, so anything not decode, csv or plot here is summary.
    return args.command == "decode" ? run_decode(args, out->get()) : run_summary(args, out->get());
}

}  // namespace
}  // namespace zris::capture

int main(int argc, char** argv) {
    auto parsed = zris::capture::parse_arguments(argc, argv);
    // An int means help, the version or a usage error was already printed: 0 or 2.
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    return zris::capture::run(std::get<zris::capture::Arguments>(parsed));
}
