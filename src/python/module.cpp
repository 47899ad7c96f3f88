// The module object: multi-phase initialisation whose one exec slot adds the constants, the
// StreamParser class and the functions, each also named in __all__, in a fixed order.

#include "python/interpreter_gate.h"
#include "python/module_functions.h"
#include "python/py_ref.h"
#include "python/stream_parser.h"

#include <cstdint>
#include <string_view>

#include "pressure/foot_side.h"
#include "protocol/gatt_uuids.h"
#include "protocol/insole_resp.h"
#include "ro_zirazi_dor.h"

namespace zris::python {

namespace {

PyObject* new_str(std::string_view text) {
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* new_int(uint64_t value) { return PyLong_FromUnsignedLongLong(value); }

PyObject* manufacturer_ids() {
    PyRef ids(PyTuple_New(INSOLE_MANUFACTURER_IDS.size()));
    if (!ids) return nullptr;
    for (size_t i = 0; i < INSOLE_MANUFACTURER_IDS.size(); ++i) {
        PyObject* id = new_int(INSOLE_MANUFACTURER_IDS[i]);
        if (id == nullptr) return nullptr;
        PyTuple_SetItem(ids.get(), static_cast<Py_ssize_t>(i), id);  // steals id
    }
    return ids.release();
}

struct Attribute {
    const char* name;
    PyObject* (*make)(PyObject* module);  // a new reference, or null with the exception set
};

const Attribute ATTRIBUTES[] = {
    {"__version__", [](PyObject*) { return new_str(ZRIS_VERSION); }},
    {"DEVICE_LEFT", [](PyObject*) { return new_int(DEVICE_LEFT); }},
    {"DEVICE_RIGHT", [](PyObject*) { return new_int(DEVICE_RIGHT); }},
    {"PRESSURE_CHANNELS", [](PyObject*) { return new_int(PRESSURE_CHANNELS); }},
    {"SHEAR_CHANNELS", [](PyObject*) { return new_int(SHEAR_CHANNELS); }},
    {"DEFAULT_SAMPLE_RATE_HZ", [](PyObject*) { return new_int(DEFAULT_SAMPLE_RATE_HZ); }},
    {"COMPANY_ID_VELMARA", [](PyObject*) { return new_int(COMPANY_ID_VELMARA); }},
    {"COMPANY_ID_LEGACY", [](PyObject*) { return new_int(COMPANY_ID_LEGACY); }},
    {"INSOLE_MANUFACTURER_IDS", [](PyObject*) { return manufacturer_ids(); }},
    {"INSOLE_SERVICE_UUID", [](PyObject*) { return new_str(INSOLE_SERVICE_UUID); }},
    {"INSOLE_TX_UUID", [](PyObject*) { return new_str(INSOLE_TX_UUID); }},
    {"INSOLE_RX_UUID", [](PyObject*) { return new_str(INSOLE_RX_UUID); }},
    {"StreamParser", create_stream_parser_type},
};

// Sets the attribute, then names it in __all__ (created by the first addition).
bool add_attribute(PyObject* module, const char* name, PyRef value) {
    if (!value || PyObject_SetAttrString(module, name, value.get()) < 0) return false;
    PyRef all(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
        PyErr_Clear();
        all = PyRef(PyList_New(0));
        if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return false;
    }
    PyRef entry(PyUnicode_FromString(name));
    return entry && PyList_Append(all.get(), entry.get()) == 0;
}

int exec_module(PyObject* module) {
    for (const Attribute& attribute : ATTRIBUTES) {
        if (!add_attribute(module, attribute.name, PyRef(attribute.make(module)))) return -1;
    }
    PyRef module_name(PyModule_GetNameObject(module));
    if (!module_name) return -1;
    for (PyMethodDef& function : module_functions()) {
        if (!add_attribute(module, function.ml_name, PyRef(PyCFunction_NewEx(&function, module, module_name.get())))) {
            return -1;
        }
    }
    return close_gate_at_exit();
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "ro_zirazi_dor",
    "",
    0,        // no per-module state
    nullptr,  // functions are added by the exec slot, in their order
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

}  // namespace zris::python

PyMODINIT_FUNC PyInit_ro_zirazi_dor() noexcept { return PyModuleDef_Init(&zris::python::module_def); }
