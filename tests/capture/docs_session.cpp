// Writes the capture the README's picture is drawn from: ten seconds of a pair of insoles
// streaming the mock sensor stream's samples with resistances, as a pcapng file.
//   docs_session OUT.pcapng

#include <cstdio>

#include "capture_writer.h"
#include "host/mock_sample.h"
#include "run_command.h"
#include "test_session.h"

// The mock sample with a resistance per channel as an insole reports it, 220 kOhm unloaded down to
// 20 kOhm at the mock stream's highest value, so the picture shows loads a foot puts on a sole.
zris::InsoleResp with_resistances(zris::InsoleResp sample) {
    auto& pressure = *sample.sensor_data->pressure_data;
    pressure.raw_pressure.clear();
    for (int32_t value : pressure.pressure) pressure.raw_pressure.push_back(220000 - 200 * value);
    return sample;
}

int main(int argc, char** argv) {
    using namespace zris::testing;
    if (argc != 2) {
        std::fprintf(stderr, "usage: docs_session OUT.pcapng\n");
        return 2;
    }
    SessionBuilder session;
    auto left = zris::host::mock_side_for("left"), right = zris::host::mock_side_for("right");
    for (uint64_t tick = 1; tick <= 500; ++tick) {
        session.advance_ms(20);
        session.response(LEFT_CONNECTION, with_resistances(zris::host::mock_sample(left, tick)));
        // The right insole drops out for a moment, so the picture shows a gap.
        if (tick < 240 || tick > 250) session.response(RIGHT_CONNECTION, with_resistances(zris::host::mock_sample(right, tick)));
    }
    write_file(argv[1], write_capture(CaptureKind::PcapngLittle, session.packets));
    return 0;
}
