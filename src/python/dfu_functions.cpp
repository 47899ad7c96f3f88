// Firmware updates and the receive path, on the host state the C face shares. A str always encodes
// to valid UTF-8, so the host layer's checks cannot fail here. An id holding a NUL is refused
// everywhere: the C face could never see such an id, so no device can have it.

#include "python/arguments.h"
#include "python/functions.h"

#include "host/receive_path.h"
#include "host/updates.h"

namespace zris::python {

PyObject* start_dfu(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const names[] = {"device_id", "firmware", nullptr};
    auto bound = bind_arguments<2>(args, kwargs, "OO:start_dfu", names);
    if (!bound) return nullptr;
    auto device_id = to_c_string((*bound)[0]);
    if (!device_id) return nullptr;
    auto firmware = to_byte_sequence((*bound)[1]);
    if (!firmware) return nullptr;
    host::start_update(device_id->view(), firmware->view());
    return new_none();
}

PyObject* start_mock_dfu(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const names[] = {"device_id", nullptr};
    auto bound = bind_arguments<1>(args, kwargs, "O:start_mock_dfu", names);
    if (!bound) return nullptr;
    auto device_id = to_c_string((*bound)[0]);
    if (!device_id) return nullptr;
    host::start_mock_update(device_id->view());
    return new_none();
}

PyObject* abort_dfu(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const names[] = {"device_id", nullptr};
    auto bound = bind_arguments<1>(args, kwargs, "O:abort_dfu", names);
    if (!bound) return nullptr;
    auto device_id = to_c_string((*bound)[0]);
    if (!device_id) return nullptr;
    host::abort_update(device_id->view());
    return new_none();
}

PyObject* feed_received_data(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const names[] = {"device_id", "data", nullptr};
    auto bound = bind_arguments<2>(args, kwargs, "OO:feed_received_data", names);
    if (!bound) return nullptr;
    auto device_id = to_c_string((*bound)[0]);
    if (!device_id) return nullptr;
    auto data = to_byte_sequence((*bound)[1]);
    if (!data) return nullptr;
    host::receive(device_id->view(), data->view());
    return new_none();
}

}  // namespace zris::python
