#pragma once
// Kit threads (firmware updates, simulators, a host's receive threads) call into the interpreter
// only through this gate. When the interpreter starts shutting down, the gate closes: calls inside
// are let finish, and no new call may take the interpreter lock, which a thread must never ask
// for once the interpreter is finalizing (the request would never be granted, or the thread be
// ended in the middle of kit code).

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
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

// How a load of the module in the calling interpreter relates to earlier loads in the process.
enum class Load {
    First,           // no interpreter has loaded it before
    AfterFinalized,  // the interpreter that loaded it has finalized; its Python objects are gone
    Again,           // this very interpreter loaded it before (a reload)
};

// Opens the gate for the calling interpreter, whose callables the kit's threads will call, and
// closes it when that interpreter runs its exit functions (registered with the atexit module),
// before any part of it is torn down. The exit waits for the calls inside to return, as long as
// they take: ending them would stop a thread in the middle of a call. After 5 seconds it logs one
// warning naming the callback slot it waits for. While another interpreter of the process holds
// the gate, the load is refused with ImportError and nothing changes; once that interpreter has
// finalized, a load opens the gate again. Returns the kind of load, or nothing with the exception
// set.
std::optional<Load> open_gate_for_this_interpreter();

}  // namespace zris::python
