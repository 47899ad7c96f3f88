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
    bool closed = false;
    GatePass* inside = nullptr;  // the passes in use, the latest first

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

// Runs on the main thread with the interpreter lock held. The lock is let go while waiting, so
// that the calls still inside can finish theirs.
PyObject* close_gate(PyObject*, PyObject*) {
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

int close_gate_at_exit() {
    PyRef atexit(PyImport_ImportModule("atexit"));
    if (!atexit) return -1;
    PyRef hook(PyCFunction_NewEx(&close_gate_def, nullptr, nullptr));
    if (!hook) return -1;
    PyRef registered(PyObject_CallMethod(atexit.get(), "register", "O", hook.get()));
    return registered ? 0 : -1;
}

}  // namespace zris::python
