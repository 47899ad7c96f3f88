"""Only the main interpreter may load the module: kit threads reach Python through the interpreter
lock's thread-state API, which attaches them to the main interpreter, so a sub-interpreter's
callables would run there, among the main interpreter's modules. A sub-interpreter's load is
refused, whether or not the main interpreter has loaded the module, and leaves the main one's
working."""

import importlib.util
import os
import sys
import textwrap

import pytest
from conftest import run_python

pytestmark = pytest.mark.skipif(
    not any(importlib.util.find_spec(name) for name in ("_interpreters", "_xxsubinterpreters")),
    reason="uses the interpreter's private sub-interpreter module",
)

# Isolated sub-interpreters, which check what an extension module supports, come with 3.12.
KINDS = ["legacy", "isolated"] if sys.version_info >= (3, 12) else ["legacy"]

TESTS_DIR = os.path.dirname(os.path.abspath(__file__))

# run_in_sub_interpreter(kind, code) runs code in a new sub-interpreter and destroys it: "legacy"
# shares the main one's GIL and checks nothing about extension modules, "isolated" (from 3.12) does.
# try_import(kind, body) has a sub-interpreter import the module and run body; it returns its
# verdict.
PRELUDE = """
import sys, textwrap
sys.path.insert(0, {tests_dir!r})
from frames import frame
try:
    import _interpreters
    def run_in_sub_interpreter(kind, code):
        interpreter = _interpreters.create(kind)
        failure = _interpreters.exec(interpreter, code)
        _interpreters.destroy(interpreter)
        assert failure is None, failure
except ImportError:
    import _xxsubinterpreters
    def run_in_sub_interpreter(kind, code):
        isolation = {{"isolated": kind == "isolated"}} if sys.version_info >= (3, 12) else {{}}
        interpreter = _xxsubinterpreters.create(**isolation)
        _xxsubinterpreters.run_string(interpreter, code)
        _xxsubinterpreters.destroy(interpreter)
IMPORT = '''
try:
    import ro_zirazi_dor as zd
{{body}}
    verdict = "loaded"
except ImportError as error:
    verdict = "refused: " + str(error)
with open({verdict_path!r}, "w") as out:
    out.write(verdict)
'''
def try_import(kind, body="zd.register_device_event_callback(lambda device_id, event: None)"):
    run_in_sub_interpreter(kind, IMPORT.format(body=textwrap.indent(textwrap.dedent(body), "    ")))
    with open({verdict_path!r}) as verdict:
        return verdict.read()
def device_event_frame(timestamp_ms, event_type):
    return frame(bytes([0xFA, 0x01, 4, 0x08, timestamp_ms, 0x10, event_type]))
"""

REFUSED = "refused: ro_zirazi_dor can be loaded by the main interpreter only, where the kit's threads call Python"


def run_program(body, tmp_path):
    prelude = PRELUDE.format(tests_dir=TESTS_DIR, verdict_path=str(tmp_path / "verdict"))
    result = run_python(prelude + textwrap.dedent(body))
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout.splitlines()


def test_a_sub_interpreter_is_refused_while_the_main_one_has_the_module(tmp_path):
    lines = run_program(
        f"""
        import ro_zirazi_dor as zd
        events = []
        zd.register_device_event_callback(lambda device_id, event: events.append(event["event_type"]))
        for kind in {KINDS!r}:
            print(try_import(kind))
        zd.feed_received_data("main", device_event_frame(1, 6))
        print(events)
        """,
        tmp_path,
    )
    assert lines[0] == REFUSED
    assert all(line.startswith("refused: ") for line in lines[1:-1])  # isolated: the interpreter refuses
    assert lines[-1] == "[6]"


# A sub-interpreter that the main interpreter never let have the module drives a mock update. Its
# progress callable says where it runs (as the first thing, with what outlives its interpreter) and
# builds a datetime, whose type the main interpreter never loaded. The main interpreter then loads
# the module while an import hook, of the kind coverage tools and lazy importers install, stalls on
# atexit.
SUB_INTERPRETER_UPDATE = """
import datetime, os, sys, time
home = sys.modules
def on_progress(device_id, progress, write=os.write):
    write(1, b"called\\n")
    import sys as running
    if running.modules is not home:
        write(1, b"outside the sub-interpreter\\n")
    datetime.datetime(2020, 1, 2)
zd.register_ble_write_callback(lambda device_id, frame: None)
zd.register_dfu_progress_callback(on_progress)
zd.start_mock_dfu("sub")
zd.start_dfu("sub", bytes(10240))
time.sleep(2)
"""


def test_a_sub_interpreter_is_refused_so_no_callable_runs_outside_it(tmp_path):
    lines = run_program(
        f"""
        print(try_import("legacy", {SUB_INTERPRETER_UPDATE!r}), flush=True)
        print("destroyed", flush=True)
        import time
        import stalling_import
        stalling_import.install()
        import ro_zirazi_dor as zd
        stalling_import.remove()
        events = []
        zd.register_device_event_callback(lambda device_id, event: events.append(event["event_type"]))
        zd.feed_received_data("main", device_event_frame(2, 7))
        time.sleep(0.5)
        print(events)
        """,
        tmp_path,
    )
    assert lines == [REFUSED, "destroyed", "[7]"]
