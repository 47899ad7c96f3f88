// Calibration, shear and foot side: the core's pure functions over converted arguments.

#include "python/arguments.h"
#include "python/functions.h"

#include "pressure/calibration.h"
#include "pressure/foot_side.h"
#include "pressure/shear.h"

namespace zris::python {

namespace {

// Null-terminated names for bind_arguments<2>, in the order they are converted: index 0 is the
// resistances, and index 1 (device_id) becomes the 0 to 255 side.
const char* const RESISTANCES_DEVICE_ID[] = {"resistances", "device_id", nullptr};

struct CalibrationInput {
    std::vector<int32_t> resistances;
    uint8_t side;
};

// Binds both parameters, then converts them in order. The first conversion that fails returns
// nullopt with the Python exception already set, so callers only return null. The format has no
// "|", so both parameters are required.
std::optional<CalibrationInput> calibration_input(PyObject* args, PyObject* kwargs, const char* format) {
    auto bound = bind_arguments<2>(args, kwargs, format, RESISTANCES_DEVICE_ID);
    if (!bound) return std::nullopt;
    auto resistances = to_resistances((*bound)[0]);
    if (!resistances) return std::nullopt;
    auto side = to_u8((*bound)[1]);
    if (!side) return std::nullopt;
    return CalibrationInput{std::move(*resistances), *side};
}

// On any allocation failure it returns null, and the PyRef drops the partly filled list. On
// success, ownership of the list passes to the caller.
PyObject* float_list(std::span<const double> values) {
    PyRef list(PyList_New(static_cast<Py_ssize_t>(values.size())));
    if (!list) return nullptr;
    for (size_t i = 0; i < values.size(); ++i) {
        PyObject* value = PyFloat_FromDouble(values[i]);
        if (value == nullptr) return nullptr;
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), value);  // steals value
    }
    return list.release();
}

// Each force becomes one (force_x, force_y, normal_force) tuple of floats. Failure is handled as
// in float_list.
PyObject* shear_list(const ShearForces& forces) {
    PyRef list(PyList_New(static_cast<Py_ssize_t>(forces.size())));
    if (!list) return nullptr;
    for (size_t i = 0; i < forces.size(); ++i) {
        PyObject* record = Py_BuildValue("(ddd)", forces[i].force_x, forces[i].force_y, forces[i].normal_force);
        if (record == nullptr) return nullptr;
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), record);  // steals record
    }
    return list.release();
}

}  // namespace

PyObject* calibrate_pressure(PyObject*, PyObject* args, PyObject* kwargs) {
    auto input = calibration_input(args, kwargs, "OO:calibrate_pressure");
    if (!input) return nullptr;
    auto loads = zris::calibrate_pressure(input->resistances, input->side);
    if (!loads) {
        // The message is copied into a std::string so that c_str() gives PyErr_SetString a
        // NUL-terminated text.
        PyErr_SetString(PyExc_ValueError, std::string(loads.error().message()).c_str());
        return nullptr;
    }
    return float_list(*loads);
}

PyObject* derive_shear(PyObject*, PyObject* args, PyObject* kwargs) {
    auto input = calibration_input(args, kwargs, "OO:derive_shear");
    if (!input) return nullptr;
    auto forces = zris::derive_shear(input->resistances, input->side);
    if (!forces) {
        PyErr_SetString(PyExc_ValueError, forces.error().message().c_str());
        return nullptr;
    }
    // One tuple per force, in the core's order.
    return shear_list(*forces);
}

PyObject* parse_foot_side(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const names[] = {"manufacturer_data", nullptr};
    auto bound = bind_arguments<1>(args, kwargs, "O:parse_foot_side", names);
    if (!bound) return nullptr;
    auto manufacturer_data = to_manufacturer_data((*bound)[0]);
    if (!manufacturer_data) return nullptr;
    auto side = zris::parse_foot_side(*manufacturer_data);
    // No side found in the manufacturer data is not an error: the caller gets None.
    if (!side) return new_none();
    // Otherwise the side is returned as a Python int.
    return PyLong_FromLong(*side);
}

}  // namespace zris::python
