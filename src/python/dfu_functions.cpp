// Firmware updates and the receive path, started from Python on the shared host state.

#include "python/arguments.h"
#include "python/functions.h"

#include "c/callback_update_host.h"
#include "dfu/firmware_update.h"
#include "dfu/mock_update.h"
#include "ro_zirazi_dor.h"

namespace zris::python {

PyObject* start_dfu(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const names[] = {"device_id", "firmware", nullptr};
    auto bound = bind_arguments<2>(args, kwargs, "OO:start_dfu", names);
    if (!bound) return nullptr;
    auto device_id = to_text((*bound)[0]);
    if (!device_id) return nullptr;
    auto firmware = to_byte_sequence((*bound)[1]);
    if (!firmware) return nullptr;
    start_firmware_update(device_id->view(), firmware->view(), c::callback_update_host());
    Py_RETURN_NONE;
}

PyObject* start_mock_dfu(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const names[] = {"device_id", nullptr};
    auto bound = bind_arguments<1>(args, kwargs, "O:start_mock_dfu", names);
    if (!bound) return nullptr;
    auto device_id = to_text((*bound)[0]);
    if (!device_id) return nullptr;
    start_mock_update(device_id->view());
    Py_RETURN_NONE;
}

PyObject* abort_dfu(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const names[] = {"device_id", nullptr};
    auto bound = bind_arguments<1>(args, kwargs, "O:abort_dfu", names);
    if (!bound) return nullptr;
    auto device_id = to_c_string((*bound)[0]);
    if (!device_id) return nullptr;
    zris_abort_dfu(device_id->c_str());
    Py_RETURN_NONE;
}

PyObject* feed_received_data(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const names[] = {"device_id", "data", nullptr};
    auto bound = bind_arguments<2>(args, kwargs, "OO:feed_received_data", names);
    if (!bound) return nullptr;
    auto device_id = to_c_string((*bound)[0]);
    if (!device_id) return nullptr;
    auto data = to_byte_sequence((*bound)[1]);
    if (!data) return nullptr;
    zris_did_receive_data(device_id->c_str(), data->view().data(), data->view().size());
    Py_RETURN_NONE;
}

}  // namespace zris::python
