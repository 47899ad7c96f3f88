#!/usr/bin/env python3
"""What the Python face costs: build_battery_request and feed_received_data of a 20-byte
notification called from Python, against the same C calls made directly (bench_python_face, a
Google Benchmark program), in one run. Import the module under test (PYTHONPATH) and pass the
benchmark program:

    PYTHONPATH=build/release/src/python python3 bench/python_face.py build/release/bench/bench_python_face
"""

import argparse
import json
import statistics
import subprocess
import time
import timeit

import ro_zirazi_dor as zd

# The notification bench_python_face feeds: InsoleResp { battery_data { 80 %, 3900 mV } }.
NOTIFICATION = bytes.fromhex("564c4d52022107000102006205085010bc1ed2e1")

PYTHON_CALLS = {
    "BM_BuildBatteryRequest": ("build_battery_request(1)", lambda: zd.build_battery_request(1)),
    "BM_ReceiveNotification": ('feed_received_data("left", 20 bytes)',
                               lambda: zd.feed_received_data("left", NOTIFICATION)),
}
GOAL_PER_CALL_US = 1.0
GOAL_ADDED_US = 0.5


def c_times_us(program, repetitions):
    """Median CPU time per call of each C benchmark, in microseconds."""
    output = subprocess.run(
        [program, "--benchmark_format=json", f"--benchmark_repetitions={repetitions}",
         "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True).stdout
    times = {}
    for entry in json.loads(output)["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[entry["time_unit"]]
            times[entry["run_name"]] = entry["cpu_time"] * scale
    return times


def python_time_us(call, repetitions):
    """Median CPU time per call over `repetitions` runs of 200 000 calls, in microseconds."""
    timer = timeit.Timer(call, timer=time.process_time)
    number = 200_000
    return statistics.median(timer.repeat(repeat=repetitions, number=number)) / number * 1e6


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program", help="the bench_python_face executable")
    parser.add_argument("--repetitions", type=int, default=5)
    args = parser.parse_args()

    c_times = c_times_us(args.program, args.repetitions)
    print(f"{'call':40} {'C (us)':>8} {'Python (us)':>12} {'added (us)':>11} {'ratio':>6}")
    within_goals = True
    for name, (label, call) in PYTHON_CALLS.items():
        python_us = python_time_us(call, args.repetitions)
        c_us = c_times[name]
        added = python_us - c_us
        print(f"{label:40} {c_us:8.3f} {python_us:12.3f} {added:11.3f} {python_us / c_us:6.2f}")
        within_goals &= python_us <= GOAL_PER_CALL_US and added <= GOAL_ADDED_US
    print(f"goals: at most {GOAL_PER_CALL_US} us per Python call and {GOAL_ADDED_US} us added: "
          + ("met" if within_goals else "NOT met"))


if __name__ == "__main__":
    main()
