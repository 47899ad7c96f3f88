#pragma once
// Kit threads (firmware updates, simulators, a host's receive threads) call into the interpreter
// only through this gate. When the interpreter starts shutting down, the gate closes: calls inside
// are let finish, and no new call may take the interpreter lock, which a thread must never ask
// for once the interpreter is finalizing (the request would never be granted, or the thread be
// ended in the middle of kit code).

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string_view>

namespace zris::python {

// A pass through the gate for the current scope, for a call of the named callback slot; check it
// before touching the interpreter.
class GatePass {
public:
    explicit GatePass(std::string_view slot);
    ~GatePass();
    GatePass(const GatePass&) = delete;
    GatePass& operator=(const GatePass&) = delete;
    explicit operator bool() const { return admitted_; }

    std::string_view slot() const { return slot_; }

private:
    friend struct Gate;
    std::string_view slot_;
    bool admitted_;
    GatePass* next_ = nullptr;  // the passes inside form a list, so the gate can name who it waits for
    GatePass* previous_ = nullptr;
};

// Opens the gate for the calling interpreter, whose callables the kit's threads will call, and
// closes it when that interpreter runs its exit functions (registered with the atexit module),
// before any part of it is torn down. The exit waits for the calls inside to return, as long as
// they take: ending them would stop a thread in the middle of a call. After 5 seconds it logs one
// warning naming the callback slot it waits for.
// Kit threads take the interpreter lock through PyGILState_Ensure, which attaches a thread to the
// main interpreter, so only the main interpreter may open the gate: a sub-interpreter's load is
// refused with ImportError. So is a load in an interpreter that has run its exit functions, which
// would not run a new exit hook. When the load follows an interpreter that has finalized (an
// embedding host that finalizes and initializes again), `forget_callables` runs under the gate's
// lock before the gate opens, so that no kit thread finds the dead interpreter's callables.
// Returns false with the exception set.
bool open_gate_for_this_interpreter(void (*forget_callables)());

}  // namespace zris::python
