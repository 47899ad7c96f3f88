// zris-capture: turns a Bluetooth capture of an insole session into JSON lines, CSV tables, a
// summary or a picture.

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

#include "binary_stdin.h"
#include "byte_source.h"
#include "common/text.h"
#include "capture_decoder.h"
#include "csv_tables.h"
#include "json_lines.h"
#include "output_text.h"
#include "progress_bar.h"
#include "session_plot.h"
#include "session_summary.h"

namespace zris::capture {
namespace {

constexpr const char* TOOL_HELP = R"(Usage: zris-capture COMMAND FILE [OPTIONS]

Decodes a Bluetooth capture of an insole session: every request and response of the
insole protocol, the sensor samples, and what went wrong on the link.

Commands:
  decode FILE               one JSON object per line for every message on the link
  csv FILE --out DIR        sensor tables, one CSV per connection and kind
  summary FILE              per connection: side, message counts, rate, gaps, errors
  plot FILE -o OUT.svg      a picture of the session: pressure and acceleration per insole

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
before a truncated last record is still written.
)";

constexpr const char* DECODE_HELP = R"(Usage: zris-capture decode FILE

Writes one JSON object per line to standard output, in capture order. Every line has
"time" (capture time, seconds since the Unix epoch), "connection" (the ACL connection
handle, or the access address in link-layer captures), "direction" ("hostToInsole" or
"insoleToHost") and, for what travelled on an ATT handle, "attHandle". pcapng files and
Linux monitor captures (btsnoop datalink 2001, link type 254) can hold several controllers:
every line of theirs has "controller" (the pcapng interface or monitor adapter index), and a
connection is the pair of controller and connection. Then one of:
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

constexpr const char* CSV_HELP = R"(Usage: zris-capture csv FILE --out DIR

Writes sensor tables into DIR (created if missing), one CSV file per connection and kind:
  connection-0040-pressure.csv   48 pressure channels (pressure_0 .. pressure_47)
  connection-0040-shear.csv      shear forces and raw shear values, 3 channels each
  connection-0040-imu.csv        accelerometer and gyroscope, raw values, scales, and the
                                 derived acceleration in mg and angular rate in dps
  connection-0040-battery.csv    charge, voltage and status (answers and stream samples)
Every table starts with a header row and the columns capture_time (seconds since the
Unix epoch), seq_num and timestamp_ms (the insole's clock). In link-layer captures the
connection is the access address (connection-71764140-pressure.csv). In pcapng and
monitor captures the names start with the controller: hci0-connection-0040-pressure.csv.
Existing files of the same name are replaced.

Example:
  zris-capture csv session.pcap --out tables/
)";

constexpr const char* SUMMARY_HELP = R"(Usage: zris-capture summary FILE

Prints the capture's format and records (and how many held no HCI packet), then, for
link-layer captures, the connections set up and the packets left out: retransmissions,
empty and control PDUs, encrypted packets and packets with a bad CRC, and each
connection's central and peripheral addresses from its CONNECT_IND. Then, per
connection ("hci1 0x0040" in pcapng and monitor captures, which name the controller): the
foot side (as the insole says, else as its advertising said), message counts by kind
in each direction, sensor samples and the sample rate (from the insole's clock),
sequence gaps and packets lost, CRC errors, undecodable frames, dropped bytes,
subscriptions (CCCD writes), and the firmware-update exchanges with their outcome.

Example:
  zris-capture summary btsnoop_hci.log
)";

constexpr const char* PLOT_HELP = R"(Usage: zris-capture plot FILE -o OUT.svg

Draws the session as an SVG picture: per insole, the total pressure (sum of all channels)
and the acceleration magnitude in g over capture time. Left insoles are blue, right ones
orange; triangles mark sequence gaps and crosses CRC errors. Long sessions are thinned
to the minimum and maximum of each short time span, so every peak stays visible.

Example:
  zris-capture plot btsnoop_hci.log -o session.svg
)";

struct Command {
    std::string_view name;
    const char* help;
};
constexpr Command COMMANDS[] = {
    {"decode", DECODE_HELP}, {"csv", CSV_HELP}, {"summary", SUMMARY_HELP}, {"plot", PLOT_HELP}};

struct Arguments {
    std::string command;
    std::string file;
    std::string out_dir;   // csv
    std::string out_file;  // plot
};

int usage_error(const std::string& message, const char* help) {
    std::fprintf(stderr, "zris-capture: %s\n\n%s", message.c_str(), help);
    return 2;
}

// Returns the arguments, or the exit status when there is nothing more to do.
std::variant<Arguments, int> parse_arguments(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) return usage_error("a command is needed", TOOL_HELP);
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(TOOL_HELP, stdout);
        return 0;
    }
    const Command* command = nullptr;
    for (const Command& candidate : COMMANDS) {
        if (candidate.name == args[0]) command = &candidate;
    }
    if (command == nullptr) return usage_error("unknown command \"" + std::string(args[0]) + "\"", TOOL_HELP);
    Arguments parsed{std::string(command->name), {}, {}, {}};
    for (size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(command->help, stdout);
            return 0;
        }
        bool wants_dir = parsed.command == "csv" && arg == "--out";
        bool wants_file = parsed.command == "plot" && (arg == "-o" || arg == "--output");
        if (wants_dir || wants_file) {
            if (i + 1 >= args.size()) return usage_error(std::string(arg) + " needs a value", command->help);
            (wants_dir ? parsed.out_dir : parsed.out_file) = args[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage_error("unknown option \"" + std::string(arg) + "\"", command->help);
        } else if (parsed.file.empty()) {
            parsed.file = arg;
        } else {
            return usage_error("only one capture file at a time", command->help);
        }
    }
    if (parsed.file.empty()) return usage_error("which capture file? (\"-\" for standard input)", command->help);
    if (parsed.command == "csv" && parsed.out_dir.empty()) return usage_error("--out DIR is needed", command->help);
    if (parsed.command == "plot" && parsed.out_file.empty()) return usage_error("-o OUT.svg is needed", command->help);
    return parsed;
}

int fail(const std::string& file, const std::string& message) {
    std::fprintf(stderr, "zris-capture: %s: %s\n", file.c_str(), message.c_str());
    return 1;
}

std::string display_name(const std::string& file) { return file == "-" ? "<stdin>" : file; }

bool write_file(const std::string& path, const std::string& contents) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    bool ok = std::fwrite(contents.data(), 1, contents.size(), out) == contents.size();
    return std::fclose(out) == 0 && ok;
}

// "session.pcapng: pcapng, 1200 records (3 without HCI packets, skipped)"
std::string capture_line(const std::string& name, const CaptureOutcome& outcome) {
    std::string line = name + ": " + *outcome.format + ", " + std::to_string(outcome.records) + " records";
    if (outcome.records_without_hci > 0) {
        line += " (" + std::to_string(outcome.records_without_hci) + " without HCI packets, skipped)";
    }
    line += "\n";
    const LinkLayerCounts& air = outcome.link_layer;
    if (air.any()) {
        line += concat("link layer: ", air.connections, " connections set up, ", air.data_packets, " data packets, ",
                       air.retransmissions, " retransmissions dropped, ", air.empty, " empty and ", air.control,
                       " control PDUs passed over, ", air.encrypted, " encrypted packets not decoded, ", air.bad_crc,
                       " packets with a bad CRC skipped, ", air.malformed, " malformed\n");
    }
    for (const LinkLayerConnection& link : outcome.link_layer_connections) {
        line += concat("  connection ", connection_name(link.controller, link.access_address), " set up: central ",
                       device_address_text(link.central), ", peripheral ", device_address_text(link.peripheral), "\n");
    }
    return line;
}

int run(const Arguments& args) {
    std::string name = display_name(args.file);
    if (args.file == "-" && !make_stdin_binary()) return fail(name, "cannot read in binary mode");
    std::FILE* input = args.file == "-" ? stdin : std::fopen(args.file.c_str(), "rb");
    if (input == nullptr) return fail(name, std::string("cannot open: ") + std::strerror(errno));
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(input == stdin ? nullptr : input, std::fclose);
    FileSource source(input);

    std::unique_ptr<MessageSink> sink;
    if (args.command == "decode") {
        sink = std::make_unique<JsonLines>(stdout);
    } else if (args.command == "csv") {
        std::error_code error;
        std::filesystem::create_directories(args.out_dir, error);
        if (error) return fail(args.out_dir, "cannot create directory: " + error.message());
        sink = std::make_unique<CsvTables>(args.out_dir);
    } else if (args.command == "summary") {
        sink = std::make_unique<SessionSummary>();
    } else {
        sink = std::make_unique<SessionPlot>();
    }

    ProgressBar progress(source.size());
    CaptureOutcome outcome = decode_capture(source, *sink, [&](uint64_t bytes) { progress.update(bytes); });
    progress.finish();

    // Whatever was decoded is written out, even when reading stopped early.
    int status = 0;
    if (args.command == "decode") {
        if (!static_cast<JsonLines&>(*sink).flush()) status = fail("<stdout>", "write failed");
    } else if (args.command == "csv") {
        if (auto failure = static_cast<CsvTables&>(*sink).finish()) status = fail(args.out_dir, *failure);
    } else if (args.command == "summary") {
        std::string report;
        if (outcome.format) report = capture_line(name, outcome);
        report += static_cast<SessionSummary&>(*sink).render();
        std::fputs(report.c_str(), stdout);
    } else {
        std::string svg = static_cast<SessionPlot&>(*sink).render(name);
        if (!write_file(args.out_file, svg)) status = fail(args.out_file, std::string("cannot write: ") + std::strerror(errno));
    }
    if (outcome.error) {
        return fail(name, "byte " + std::to_string(outcome.error->offset) + ": " + outcome.error->message);
    }
    return status;
}

}  // namespace
}  // namespace zris::capture

int main(int argc, char** argv) {
    auto parsed = zris::capture::parse_arguments(argc, argv);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    return zris::capture::run(std::get<zris::capture::Arguments>(parsed));
}
