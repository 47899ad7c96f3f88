// Writes the capture the README's picture is drawn from: ten seconds of a pair of insoles
// streaming the mock sensor stream's samples, as a pcapng file.
//   docs_session OUT.pcapng

#include <cstdio>

#include "capture_writer.h"
#include "host/mock_sample.h"
#include "run_command.h"
#include "test_session.h"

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
        session.response(LEFT_CONNECTION, zris::host::mock_sample(left, tick));
        // The right insole drops out for a moment, so the picture shows a gap.
        if (tick < 240 || tick > 250) session.response(RIGHT_CONNECTION, zris::host::mock_sample(right, tick));
    }
    write_file(argv[1], write_capture(CaptureKind::PcapngLittle, session.packets));
    return 0;
}
