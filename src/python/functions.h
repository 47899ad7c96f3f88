#pragma once
// The module's functions. Each converts its arguments, calls the core and converts the result;
// on failure it returns null with the Python exception set.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace zris::python {

using ModuleFunction = PyObject* (*)(PyObject* module, PyObject* args, PyObject* kwargs);

// Request builders: the framed request as bytes.
PyObject* build_device_info_request(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* build_battery_request(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* build_runtime_info_request(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* build_sensor_config_request(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* build_device_status_request(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* build_enable_sensor_stream_request(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* build_sensor_stream_config_request(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* build_set_sensor_config_request(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* build_start_sensor_stream_request(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* build_stop_sensor_stream_request(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* build_get_factory_config_request(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* build_set_factory_config_request(PyObject* module, PyObject* args, PyObject* kwargs);

// Calibration and foot side.
PyObject* calibrate_pressure(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* derive_shear(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* parse_foot_side(PyObject* module, PyObject* args, PyObject* kwargs);

// Firmware updates and the receive path.
PyObject* start_dfu(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* start_mock_dfu(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* abort_dfu(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* feed_received_data(PyObject* module, PyObject* args, PyObject* kwargs);

}  // namespace zris::python
