// Each bridge is a C callback of the kit. It passes the interpreter gate, takes the interpreter
// lock for its thread, calls the registered callable with two positional arguments (new objects
// copied from what the kit lends it), and logs (then forgets) whatever the callable raises.

#include "python/callback_bridges.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "common/immortal.h"
#include "common/logging.h"
#include "host/callback_slots.h"
#include "python/arguments.h"
#include "python/interpreter_gate.h"
#include "python/log_target.h"
#include "python/py_ref.h"
#include "python/raised_exception.h"

namespace zris::python {

namespace {

// The callable registered for one kind of event. Its mutex is taken with the interpreter lock
// held and only to read or replace the reference, never during a call.
struct PythonSlot {
    std::mutex lock;
    PyObject* callable = nullptr;  // a strong reference, or null

    // Needs the interpreter lock.
    PyRef take_reference() {
        std::lock_guard guard(lock);
        return PyRef::borrow(callable);
    }
};

struct PythonSlots {
    PythonSlot ble_write;
    PythonSlot device_event;
    PythonSlot dfu_progress;
};

// Nothing is released at shutdown.
PythonSlots& python_slots() { return immortal<PythonSlots>(); }

// Invalid UTF-8 becomes U+FFFD.
PyObject* lossy_str(const char* text) {
    return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "replace");
}

// An item that cannot be made or inserted is left out; the call goes on without it.
void set_item(PyObject* dict, const char* key, PyRef value) {
    if (!value || PyDict_SetItemString(dict, key, value.get()) < 0) PyErr_Clear();
}

std::string repr_of(PyObject* object) {
    PyRef text(PyObject_Repr(object));
    PyRef encoded(text ? PyUnicode_AsUTF8String(text.get()) : nullptr);
    if (!encoded) {
        PyErr_Clear();
        return "<unprintable>";
    }
    char* data = nullptr;
    Py_ssize_t size = 0;
    PyBytes_AsStringAndSize(encoded.get(), &data, &size);
    return {data, static_cast<size_t>(size)};
}

// Takes the raised exception out of the interpreter and logs it, if error lines are logged. Out of
// memory, the line is lost.
void log_raised(std::string_view kind) noexcept {
    RaisedException raised = RaisedException::take();
    using logging::Level;
    if (!logging::enabled(Level::Error)) return;
    try {
        std::string traceback = raised.traceback ? concat("Some(", repr_of(raised.traceback.get()), ")") : "None";
        logging::log(Level::Error, TARGET_PYTHON, "Error calling Python ", kind, " callback: PyErr { type: ",
                     repr_of(raised.type.get()), ", value: ", repr_of(raised.value.get()), ", traceback: ", traceback,
                     " }");
    } catch (const std::bad_alloc&) {
    }
}

// The bridge's part once the kit has handed it valid arguments, which live until it returns.
// `make_argument` runs with the interpreter lock held and returns the second argument as a new
// reference. No C++ exception leaves it for the kit.
template <class MakeArgument>
void call_python(PythonSlot& slot, std::string_view kind, const char* device_id, MakeArgument make_argument) {
    GatePass pass(kind);
    if (!pass) return;
    PyGILState_STATE state = PyGILState_Ensure();
    {
        PyRef callable = slot.take_reference();
        if (callable) {
            PyRef id(lossy_str(device_id));
            PyRef argument(id ? make_argument() : nullptr);
            PyRef result(argument ? PyObject_CallFunctionObjArgs(callable.get(), id.get(), argument.get(), nullptr)
                                  : nullptr);
            if (!result) log_raised(kind);
        }
    }
    PyGILState_Release(state);
}

void ble_write_bridge(const char* device_id, const uint8_t* data, size_t len) {
    if (device_id == nullptr || data == nullptr || len == 0) return;
    call_python(python_slots().ble_write, "BLE write", device_id, [&] {
        return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data), static_cast<Py_ssize_t>(len));
    });
}

void device_event_bridge(const char* device_id, const DeviceEventSample* event) {
    if (device_id == nullptr || event == nullptr) return;
    call_python(python_slots().device_event, "device event", device_id, [&] {
        PyObject* dict = PyDict_New();
        if (dict == nullptr) return dict;
        set_item(dict, "timestamp_ms", PyRef(PyLong_FromUnsignedLong(event->timestamp_ms)));
        set_item(dict, "event_type", PyRef(PyLong_FromLong(static_cast<int32_t>(event->event_type))));
        return dict;
    });
}

void dfu_progress_bridge(const char* device_id, const DfuProgress* progress) {
    if (device_id == nullptr || progress == nullptr) return;
    call_python(python_slots().dfu_progress, "DFU progress", device_id, [&] {
        PyObject* dict = PyDict_New();
        if (dict == nullptr) return dict;
        set_item(dict, "state", PyRef(PyLong_FromLong(progress->state)));
        set_item(dict, "percentage", PyRef(PyFloat_FromDouble(progress->percentage)));
        set_item(dict, "speed_kbps", PyRef(PyFloat_FromDouble(progress->speed_kbps)));
        set_item(dict, "eta_secs", PyRef(PyFloat_FromDouble(progress->eta_secs)));
        set_item(dict, "message", PyRef(lossy_str(progress->message != nullptr ? progress->message : "")));
        return dict;
    });
}

// Replaces the slot's callable (None empties it) and installs `bridge` in the kit's slot, or null.
template <class Bridge>
PyObject* register_callback(PyObject* args, PyObject* kwargs, const char* format, PythonSlot& slot,
                            std::atomic<Bridge>& kit_slot, Bridge bridge) {
    static const char* const names[] = {"cb", nullptr};
    auto bound = bind_arguments<1>(args, kwargs, format, names);
    if (!bound) return nullptr;
    PyObject* callable = (*bound)[0].value;
    PyObject* stored = callable == Py_None ? nullptr : callable;
    Py_XINCREF(stored);
    std::unique_lock guard(slot.lock);
    PyRef previous(std::exchange(slot.callable, stored));
    kit_slot.store(stored != nullptr ? bridge : nullptr);
    guard.unlock();
    // Released outside the slot's mutex: releasing the previous callable may run Python code.
    previous = PyRef();
    return new_none();
}

template <class Bridge>
void forget_callable(PythonSlot& slot, std::atomic<Bridge>& kit_slot, Bridge bridge) {
    std::lock_guard guard(slot.lock);
    slot.callable = nullptr;  // its interpreter and its memory are gone: never released
    kit_slot.compare_exchange_strong(bridge, nullptr);
}

}  // namespace

void forget_callables_of_finalized_interpreter() {
    forget_callable(python_slots().ble_write, host::callback_slots().ble_write, &ble_write_bridge);
    forget_callable(python_slots().device_event, host::callback_slots().device_event, &device_event_bridge);
    forget_callable(python_slots().dfu_progress, host::callback_slots().dfu_progress, &dfu_progress_bridge);
}

PyObject* register_ble_write_callback(PyObject*, PyObject* args, PyObject* kwargs) {
    return register_callback(args, kwargs, "O:register_ble_write_callback", python_slots().ble_write,
                             host::callback_slots().ble_write, &ble_write_bridge);
}

PyObject* register_device_event_callback(PyObject*, PyObject* args, PyObject* kwargs) {
    return register_callback(args, kwargs, "O:register_device_event_callback", python_slots().device_event,
                             host::callback_slots().device_event, &device_event_bridge);
}

PyObject* register_dfu_progress_callback(PyObject*, PyObject* args, PyObject* kwargs) {
    return register_callback(args, kwargs, "O:register_dfu_progress_callback", python_slots().dfu_progress,
                             host::callback_slots().dfu_progress, &dfu_progress_bridge);
}

}  // namespace zris::python
