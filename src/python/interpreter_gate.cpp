#include "python/interpreter_gate.h"

#include <condition_variable>
#include <mutex>

#include "common/immortal.h"
#include "python/py_ref.h"

namespace zris::python {

namespace {

struct Gate {
    std::mutex lock;
    std::condition_variable emptied;
    bool closed = false;
    int inside = 0;
};

// Kit threads may pass the gate while the process exits.
Gate& gate() { return immortal<Gate>(); }

PyObject* current_pid() {
    PyRef os(PyImport_ImportModule("os"));
    return os ? PyObject_CallMethod(os.get(), "getpid", nullptr) : nullptr;
}

// Runs on the main thread with the interpreter lock held. The lock is let go while waiting, so
// that the calls still inside can finish theirs. A child of os.fork() inherits this hook but none
// of the threads that were inside, and the gate's own lock may have been held at the fork: there
// it returns at once.
PyObject* close_gate(PyObject* opener_pid, PyObject*) {
    PyRef pid(current_pid());
    if (!pid) return nullptr;
    int same_process = PyObject_RichCompareBool(pid.get(), opener_pid, Py_EQ);
    if (same_process != 1) return same_process < 0 ? nullptr : new_none();
    PyThreadState* saved = PyEval_SaveThread();
    {
        Gate& g = gate();
        std::unique_lock lock(g.lock);
        g.closed = true;
        g.emptied.wait(lock, [&] { return g.inside == 0; });
    }
    PyEval_RestoreThread(saved);
    return new_none();
}

PyMethodDef close_gate_def = {"_close_interpreter_gate", close_gate, METH_NOARGS, nullptr};

}  // namespace

GatePass::GatePass() {
    Gate& g = gate();
    std::lock_guard lock(g.lock);
    admitted_ = !g.closed;
    if (admitted_) ++g.inside;
}

GatePass::~GatePass() {
    if (!admitted_) return;
    Gate& g = gate();
    std::lock_guard lock(g.lock);
    if (--g.inside == 0) g.emptied.notify_all();
}

int close_gate_at_exit() {
    PyRef atexit(PyImport_ImportModule("atexit"));
    if (!atexit) return -1;
    PyRef pid(current_pid());
    if (!pid) return -1;
    PyRef hook(PyCFunction_NewEx(&close_gate_def, pid.get(), nullptr));
    if (!hook) return -1;
    PyRef registered(PyObject_CallMethod(atexit.get(), "register", "O", hook.get()));
    return registered ? 0 : -1;
}

}  // namespace zris::python
