"""A host that embeds Python, finalizes the interpreter and initializes a new one: the module that
the new interpreter loads never calls the callables of the one that finalized, not even while its
load runs Python code (an import hook) before the module is ready."""

import os
import platform
import shutil
import subprocess
import sys
import sysconfig

import pytest
import ro_zirazi_dor

# Runs each argument as a program in an interpreter of its own, one after the other.
HOST = r"""
#include <Python.h>
#include <stdio.h>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        Py_Initialize();
        int failed = PyRun_SimpleString(argv[i]);
        if (Py_FinalizeEx() < 0 || failed) return 1;
        puts("finalized");
        fflush(stdout);
    }
    return 0;
}
"""

# Finalizes while an update reports progress to a callable of this interpreter, which says so as
# the first thing, with what outlives the interpreter.
FIRST = """
import os, time
import ro_zirazi_dor as zd
def on_progress(device_id, progress, write=os.write):
    write(1, b"called by the first interpreter\\n")
zd.register_ble_write_callback(lambda device_id, frame: None)
zd.register_dfu_progress_callback(on_progress)
zd.start_mock_dfu("embedded")
zd.start_dfu("embedded", bytes(10240))
time.sleep(2)
"""

# Loads the module with an import hook, of the kind coverage tools and lazy importers install, that
# stalls on atexit while the first interpreter's update goes on.
SECOND = """
import time
import stalling_import
stalling_import.install()
import ro_zirazi_dor
stalling_import.remove()
time.sleep(0.5)
print("second done", flush=True)
"""


@pytest.fixture(scope="module")
def embedding_host(tmp_path_factory):
    compiler = shutil.which(os.environ.get("CC", "cc"))
    if not sys.platform.startswith("linux") or not sysconfig.get_config_var("Py_ENABLE_SHARED") or not compiler:
        pytest.skip("needs a C compiler and a shared libpython on Linux")
    # An interpreter run under emulation (or unpacked without its headers) cannot be built against.
    target = subprocess.run([compiler, "-dumpmachine"], capture_output=True, text=True).stdout
    include = sysconfig.get_paths()["include"]
    if not target.startswith(platform.machine()) or not os.path.exists(os.path.join(include, "Python.h")):
        pytest.skip("needs Python's headers and a compiler for this interpreter's machine")
    directory = tmp_path_factory.mktemp("embedding")
    source, host = directory / "host.c", directory / "host"
    source.write_text(HOST)
    libdir = sysconfig.get_config_var("LIBDIR")
    subprocess.run(
        [compiler, str(source), "-o", str(host), "-I" + include, "-L" + libdir,
         "-lpython" + sysconfig.get_config_var("LDVERSION"), "-Wl,-rpath," + libdir],
        check=True,
    )
    return host


def test_a_new_interpreter_never_calls_the_callables_of_a_finalized_one(embedding_host):
    env = dict(os.environ, PYTHONHOME=sys.base_prefix)
    module_dir, tests_dir = os.path.dirname(ro_zirazi_dor.__file__), os.path.dirname(os.path.abspath(__file__))
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [module_dir, tests_dir, env.get("PYTHONPATH")]))
    result = subprocess.run([str(embedding_host), FIRST, SECOND], capture_output=True, text=True, timeout=60, env=env)
    assert (result.returncode, result.stderr) == (0, "")
    lines = result.stdout.splitlines()
    assert lines[lines.index("finalized") :] == ["finalized", "second done", "finalized"]
