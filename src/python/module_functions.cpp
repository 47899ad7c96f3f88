/*
 * Builds the table of the module's functions: each entry wraps a builder or bridge function in a
 * noexcept adapter that turns C++ exceptions into Python errors, and carries the function's name
 * and a doc text whose leading signature part Python reads for introspection. The table ends in an
 * all-null entry, and module_functions() leaves that entry out of its span, so the exec slot in
 * module.cpp adds exactly the real functions, in table order, as module attributes. The adapters
 * are stored as PyCFunction after a cast through a plain function pointer, with METH_VARARGS |
 * METH_KEYWORDS telling the interpreter to call them with positional and keyword arguments.
 */
#include "python/module_functions.h"

#include <exception>
#include <new>

#include "python/callback_bridges.h"
#include "python/functions.h"

namespace zris::python {

namespace {

// No C++ exception may reach the interpreter: allocation failures become MemoryError.
template <ModuleFunction Function>
PyObject* guarded(PyObject* module, PyObject* args, PyObject* kwargs) noexcept {
    // The bad_alloc handler must stay before the std::exception one, since bad_alloc derives from
    // std::exception: swapped, allocation failures would surface as RuntimeError instead of
    // MemoryError.
    try {
        return Function(module, args, kwargs);
    } catch (const std::bad_alloc&) {
        // PyErr_NoMemory sets MemoryError and itself returns null, so its result serves directly
        // as the failure return.
        return PyErr_NoMemory();
    } catch (const std::exception& error) {
        // Any other standard exception becomes RuntimeError with its what() text; StreamParser's
        // own guard maps the same case to SystemError instead.
        PyErr_SetString(PyExc_RuntimeError, error.what());
        return nullptr;
    }
}

// Each instantiation fixes its target at compile time. The double cast goes through void(*)()
// because the three-argument keyword signature differs from PyCFunction's two-argument one, and
// METH_KEYWORDS is what makes the interpreter call it with the third argument.
template <ModuleFunction Function>
constexpr PyMethodDef function(const char* name, const char* doc) {
    return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(guarded<Function>)),
            METH_VARARGS | METH_KEYWORDS, doc};
}

// The text before "\n--\n\n" is the signature that inspect.signature and help() show.
PyMethodDef functions[] = {
    function<build_device_info_request>("build_device_info_request",
                                        "build_device_info_request(msg_id, dest_id=2)\n--\n\n"),
    function<build_battery_request>("build_battery_request", "build_battery_request(msg_id, dest_id=2)\n--\n\n"),
    function<build_runtime_info_request>("build_runtime_info_request",
                                         "build_runtime_info_request(msg_id, dest_id=2)\n--\n\n"),
    function<build_sensor_config_request>("build_sensor_config_request",
                                          "build_sensor_config_request(msg_id, dest_id=2)\n--\n\n"),
    function<build_device_status_request>("build_device_status_request",
                                          "build_device_status_request(msg_id, dest_id=2)\n--\n\n"),
    function<build_enable_sensor_stream_request>(
        "build_enable_sensor_stream_request",
        "build_enable_sensor_stream_request(msg_id, sample_rate_hz, dest_id=2)\n--\n\n"),
    function<build_sensor_stream_config_request>(
        "build_sensor_stream_config_request",
        "build_sensor_stream_config_request(msg_id, dest_id=..., sample_rate_hz=..., pressure_mode=\"raw\", "
        "shear_mode=\"calibrated\", imu_mode=\"calibrated\", pressure_enabled=True, shear_enabled=False, "
        "acc_enabled=True, gyro_enabled=True, start_stream=True)\n--\n\n"),
    function<build_set_sensor_config_request>(
        "build_set_sensor_config_request", "build_set_sensor_config_request(msg_id, sample_rate_hz, dest_id=2)\n--\n\n"),
    function<build_start_sensor_stream_request>("build_start_sensor_stream_request",
                                                "build_start_sensor_stream_request(msg_id, dest_id=2)\n--\n\n"),
    function<build_stop_sensor_stream_request>("build_stop_sensor_stream_request",
                                               "build_stop_sensor_stream_request(msg_id, dest_id=2)\n--\n\n"),
    function<build_get_factory_config_request>("build_get_factory_config_request",
                                               "build_get_factory_config_request(msg_id, dest_id=2)\n--\n\n"),
    function<build_set_factory_config_request>(
        "build_set_factory_config_request",
        "build_set_factory_config_request(msg_id, serial_number, device_id, model_name, mac_address, factory_key, "
        "dest_id=2)\n--\n\n"),
    function<calibrate_pressure>("calibrate_pressure",
                                 "calibrate_pressure(resistances, device_id)\n--\n\n"
                                 "Convert resistance values in ohms to calibrated normal load values in newtons."),
    function<derive_shear>("derive_shear",
                           "derive_shear(resistances, device_id)\n--\n\n"
                           "Derive (force_x, force_y, normal_force) in newtons from resistance values in ohms."),
    function<register_ble_write_callback>("register_ble_write_callback", "register_ble_write_callback(cb)\n--\n\n"),
    function<register_device_event_callback>("register_device_event_callback",
                                             "register_device_event_callback(cb)\n--\n\n"),
    function<register_dfu_progress_callback>("register_dfu_progress_callback",
                                             "register_dfu_progress_callback(cb)\n--\n\n"),
    function<start_dfu>("start_dfu", "start_dfu(device_id, firmware)\n--\n\n"),
    function<start_mock_dfu>("start_mock_dfu", "start_mock_dfu(device_id)\n--\n\n"),
    function<abort_dfu>("abort_dfu", "abort_dfu(device_id)\n--\n\n"),
    function<feed_received_data>("feed_received_data", "feed_received_data(device_id, data)\n--\n\n"),
    function<parse_foot_side>("parse_foot_side", "parse_foot_side(manufacturer_data)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// std::size counts the closing null entry, hence the minus one: 22 functions plus the sentinel
// make 23 entries and a span of 22.
std::span<PyMethodDef> module_functions() { return {functions, std::size(functions) - 1}; }

}  // namespace zris::python
