"""A program that ends while kit threads still call into Python ends cleanly."""

import os
import subprocess
import sys
import threading

import pytest
import ro_zirazi_dor
from conftest import run_python

TESTS_DIR = os.path.dirname(os.path.abspath(__file__))

UPDATE = """
import time
import ro_zirazi_dor as zd
def busy(*args):
    end = time.monotonic() + 0.01
    while time.monotonic() < end:
        pass
zd.register_ble_write_callback(busy)
zd.register_dfu_progress_callback(busy)
zd.start_mock_dfu("exit")
zd.start_dfu("exit", bytes(20000))
time.sleep({seconds})
"""

# Threads of the program itself that are inside a callable when the interpreter shuts down.
DAEMON_FEEDERS = """
import sys, threading, time
sys.path.insert(0, {tests_dir!r})
import ro_zirazi_dor as zd
from conftest import device_event_frame
frame = device_event_frame(1, 6)
def busy(*args):
    end = time.monotonic() + 0.002
    while time.monotonic() < end:
        pass
zd.register_device_event_callback(busy)
def feed():
    while True:
        zd.feed_received_data("exit", frame)
for _ in range(3):
    threading.Thread(target=feed, daemon=True).start()
time.sleep({seconds})
"""

MOCK_STREAM = """
import ctypes, time
import ro_zirazi_dor as zd
lib = ctypes.CDLL(zd.__file__)
zd.register_device_event_callback(lambda *args: None)
lib.zris_start_mock_stream(b"exit-left")
lib.zris_start_mock_stream(b"exit-right")
time.sleep({seconds})
"""

# Before the update registers its waiter, during the handshake, while uploading, while verifying.
PROGRAMS = [UPDATE.format(seconds=s) for s in (0, 0.3, 0.8, 2.3, 5.5)]
PROGRAMS += [DAEMON_FEEDERS.format(tests_dir=TESTS_DIR, seconds=s) for s in (0.05, 0.3)]
PROGRAMS += [MOCK_STREAM.format(seconds=0.2)]


def test_exit_while_kit_threads_call_python_is_clean():
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [os.path.dirname(ro_zirazi_dor.__file__), env.get("PYTHONPATH")]))
    # All at once, so the suite waits for the longest only.
    runs = [
        subprocess.Popen([sys.executable, "-c", program], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
        for program in PROGRAMS
    ]
    for program, run in zip(PROGRAMS, runs):
        stdout, stderr = run.communicate(timeout=60)
        assert (run.returncode, stderr) == (0, ""), program


# A callable that never returns: the exit keeps waiting for it, and says so once after 5 seconds.
STUCK_CALLBACK = """
import ctypes, threading
import ro_zirazi_dor as zd
libc = ctypes.CDLL(None)
libc.setvbuf(ctypes.c_void_p.in_dll(libc, "stdout"), None, 1, 0)  # the kit's log lines, one at a time
ctypes.CDLL(zd.__file__).zris_initialize_logging(2)
entered = threading.Event()
def stuck(device_id, progress):
    entered.set()
    threading.Event().wait()
zd.register_dfu_progress_callback(stuck)
zd.register_ble_write_callback(lambda device_id, frame: None)
zd.start_dfu("stuck", bytes(100))
entered.wait()
print("exiting", flush=True)
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="line-buffers the C library's stdout")
def test_exit_waits_for_a_stuck_callable_and_names_it_after_five_seconds():
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [os.path.dirname(ro_zirazi_dor.__file__), env.get("PYTHONPATH")]))
    run = subprocess.Popen([sys.executable, "-c", STUCK_CALLBACK], stdout=subprocess.PIPE, env=env, text=True)
    lines, warned = [], threading.Event()

    def read_lines():
        for line in run.stdout:
            lines.append(line)
            if "WARN" in line:
                warned.set()

    reader = threading.Thread(target=read_lines, daemon=True)
    reader.start()
    try:
        assert warned.wait(timeout=60), lines
        assert run.poll() is None  # still waiting for the callable
    finally:
        run.kill()
        run.wait()
    reader.join()
    assert lines == [
        "exiting\n",
        "[Rust][WARN][python] Interpreter exit is waiting for the Python DFU progress callback to return\n",
    ]


# An exit function that runs after the module's own, and loads the module afresh: its exit hook
# would never run, so the kit's threads must stay out of the exiting interpreter.
LOAD_DURING_EXIT = """
import atexit, os, sys, time
def load_again():
    print("exiting", flush=True)
    del sys.modules["ro_zirazi_dor"]
    try:
        import ro_zirazi_dor
        print("loaded again", flush=True)
    except ImportError as error:
        print("refused:", error, flush=True)
    zd.register_dfu_progress_callback(on_progress)
    time.sleep(1)  # the update goes on reporting
atexit.register(load_again)
import ro_zirazi_dor as zd
def on_progress(device_id, progress, write=os.write):
    write(1, b"called\\n")
zd.register_ble_write_callback(lambda device_id, frame: None)
zd.register_dfu_progress_callback(on_progress)
zd.start_mock_dfu("late")
zd.start_dfu("late", bytes(10240))
"""


def test_a_load_during_exit_is_refused_and_no_callable_runs_after_the_exit_began():
    result = run_python(LOAD_DURING_EXIT)
    assert (result.returncode, result.stderr) == (0, "")
    lines = result.stdout.splitlines()
    assert lines[lines.index("exiting") :] == [
        "exiting",
        "refused: ro_zirazi_dor cannot be loaded by an interpreter that has run its exit functions",
    ]
