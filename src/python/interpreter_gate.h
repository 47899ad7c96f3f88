#pragma once
// Kit threads (firmware updates, simulators, a host's receive threads) call into the interpreter
// only through this gate. When the interpreter starts shutting down, the gate closes: calls inside
// are let finish, and no new call may take the interpreter lock, which a thread must never ask
// for once the interpreter is finalizing (the request would never be granted, or the thread be
// ended in the middle of kit code).

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace zris::python {

// A pass through the gate for the current scope; check it before touching the interpreter.
class GatePass {
public:
    GatePass();
    ~GatePass();
    GatePass(const GatePass&) = delete;
    GatePass& operator=(const GatePass&) = delete;
    explicit operator bool() const { return admitted_; }

private:
    bool admitted_;
};

// Closes the gate when the interpreter runs its exit functions (registered with the atexit
// module), before any part of it is torn down. 0, or -1 with the exception set.
int close_gate_at_exit();

}  // namespace zris::python
