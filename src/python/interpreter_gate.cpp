#include "python/interpreter_gate.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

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
    // The interpreter whose callables the kit calls, known by its table of modules; null before the
    // first load. The gate keeps a reference to the table that it never releases, so that no later
    // interpreter's table can take its address.
    PyObject* holder = nullptr;
    bool holder_exited = false;  // the holder has run its exit functions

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
        g.holder_exited = true;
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

// Whether a thread that has never run Python, as a kit thread, reaches this interpreter when it
// takes the interpreter lock with PyGILState_Ensure. Needs the lock, and lets it go while a new
// thread tries. If the interpreter ends that thread (it is finalizing), the answer is no. Throws
// when no thread can be started.
bool kit_threads_reach_this_interpreter() {
    PyObject* here = PyImport_GetModuleDict();
    PyObject* reached = nullptr;
    std::thread probe([&reached] {
        PyGILState_STATE state = PyGILState_Ensure();
        reached = PyImport_GetModuleDict();
        PyGILState_Release(state);
    });
    PyThreadState* saved = PyEval_SaveThread();
    probe.join();
    PyEval_RestoreThread(saved);
    return reached == here;
}

enum class Standing {
    Holder,  // the interpreter holds the gate
    Exited,  // it held the gate and has run its exit functions
    Other,
};

// Needs the gate's lock.
Standing standing_of(const Gate& g, PyObject* interpreter) {
    if (g.holder != interpreter) return Standing::Other;
    return g.holder_exited ? Standing::Exited : Standing::Holder;
}

// Needs the gate's lock. Two main interpreters never live at once, so the holder, if any, has
// finalized.
void take_gate(Gate& g, PyObject* interpreter, void (*forget_callables)()) {
    if (g.holder != nullptr) forget_callables();
    Py_INCREF(interpreter);
    g.holder = interpreter;
    g.holder_exited = false;
    g.closed = false;
}

Standing standing_of(PyObject* interpreter) {
    Gate& g = gate();
    std::lock_guard lock(g.lock);
    return standing_of(g, interpreter);
}

// Takes the gate unless another thread of `interpreter` has taken it meanwhile, or that interpreter
// has run its exit functions.
Standing take_gate_unless_held(PyObject* interpreter, void (*forget_callables)()) {
    Gate& g = gate();
    std::lock_guard lock(g.lock);
    Standing standing = standing_of(g, interpreter);
    if (standing == Standing::Other) take_gate(g, interpreter, forget_callables);
    return standing;
}

bool refuse(const char* reason) {
    PyErr_SetString(PyExc_ImportError, reason);
    return false;
}

}  // namespace

bool open_gate_for_this_interpreter(void (*forget_callables)()) {
    PyObject* interpreter = PyImport_GetModuleDict();
    Standing standing = standing_of(interpreter);  // a reload in the holder leaves the gate as it is
    if (standing == Standing::Other) {
        try {
            if (!kit_threads_reach_this_interpreter()) {
                return refuse("ro_zirazi_dor can be loaded by the main interpreter only, where the kit's threads "
                              "call Python");
            }
        } catch (const std::exception& error) {
            PyErr_Format(PyExc_ImportError, "ro_zirazi_dor cannot start a thread: %s", error.what());
            return false;
        }
        if (close_gate_at_exit() < 0) return false;
        standing = take_gate_unless_held(interpreter, forget_callables);
    }
    return standing != Standing::Exited ||
           refuse("ro_zirazi_dor cannot be loaded by an interpreter that has run its exit functions");
}

}  // namespace zris::python
