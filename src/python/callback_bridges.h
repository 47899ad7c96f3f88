#pragma once
// Python callables as the kit's BLE write, device event and DFU progress callbacks.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace zris::python {

// register_*_callback(cb): stores cb (None clears) and installs the bridge in the kit's callback
// slot (None clears that too, whoever set it).
PyObject* register_ble_write_callback(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* register_device_event_callback(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* register_dfu_progress_callback(PyObject* module, PyObject* args, PyObject* kwargs);

// Empties the three slots without releasing what they hold, which belonged to an interpreter that
// has finalized, and takes the bridges out of the kit's slots.
void forget_callables_of_finalized_interpreter();

}  // namespace zris::python
