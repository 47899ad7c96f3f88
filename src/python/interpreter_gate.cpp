#include "python/interpreter_gate.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "common/immortal.h"
#include "common/logging.h"
#include "common/timing.h"
#include "python/log_target.h"
#include "python/py_ref.h"

namespace zris::python {

using namespace std::chrono_literals;

struct Gate {
    std::mutex lock;
    std::condition_variable emptied;
    bool closed = true;
    GatePass* inside = nullptr;  // the passes in use, the latest first
    // The interpreter that holds the gate, known by its table of modules, which lives as long as
    // it does; null when none does.
    PyObject* holder = nullptr;
    bool ever_held = false;

    void enter(GatePass& pass) {
        pass.next_ = inside;
        if (inside != nullptr) inside->previous_ = &pass;
        inside = &pass;
    }

    void leave(GatePass& pass) {
        if (pass.previous_ != nullptr) pass.previous_->next_ = pass.next_;
        if (pass.next_ != nullptr) pass.next_->previous_ = pass.previous_;
        if (inside == &pass) inside = pass.next_;
    }
};

namespace {

// How long the exit waits quietly for a callable to return.
constexpr auto QUIET_EXIT_WAIT = 5s;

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
        auto empty = [&] { return g.inside == nullptr; };
        if (!g.emptied.wait_for(lock, timing::scaled(QUIET_EXIT_WAIT), empty)) {
            logging::log(logging::Level::Warn, TARGET_PYTHON, "Interpreter exit is waiting for the Python ",
                         g.inside->slot(), " callback to return");
            g.emptied.wait(lock, empty);
        }
        g.holder = nullptr;  // the interpreter is going: a later one may load the module afresh
    }
    PyEval_RestoreThread(saved);
    return new_none();
}

PyMethodDef close_gate_def = {"_close_interpreter_gate", close_gate, METH_NOARGS, nullptr};

}  // namespace

GatePass::GatePass(std::string_view slot) : slot_(slot) {
    Gate& g = gate();
    std::lock_guard lock(g.lock);
    admitted_ = !g.closed;
    if (admitted_) g.enter(*this);
}

GatePass::~GatePass() {
    if (!admitted_) return;
    Gate& g = gate();
    std::lock_guard lock(g.lock);
    g.leave(*this);
    if (g.inside == nullptr) g.emptied.notify_all();
}

namespace {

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

// Takes the gate for `interpreter` when no other one holds it; nothing when another does.
std::optional<Load> take_gate(PyObject* interpreter) {
    Gate& g = gate();
    std::lock_guard lock(g.lock);
    if (g.holder == interpreter) return Load::Again;
    if (g.holder != nullptr) return std::nullopt;
    Load load = g.ever_held ? Load::AfterFinalized : Load::First;
    g.holder = interpreter;
    g.ever_held = true;
    g.closed = false;
    return load;
}

void release_gate() {
    Gate& g = gate();
    std::lock_guard lock(g.lock);
    g.holder = nullptr;
    g.closed = true;
}

}  // namespace

std::optional<Load> open_gate_for_this_interpreter() {
    PyObject* interpreter = PyImport_GetModuleDict();
    std::optional<Load> load = take_gate(interpreter);
    if (!load) {
        // The kit's callback slots and gate are process-wide: they can serve one interpreter only.
        PyErr_SetString(PyExc_ImportError,
                        "ro_zirazi_dor is already loaded by another interpreter of this process; it serves one at "
                        "a time");
        return std::nullopt;
    }
    if (*load != Load::Again && close_gate_at_exit() < 0) {
        release_gate();
        return std::nullopt;
    }
    return load;
}

}  // namespace zris::python
