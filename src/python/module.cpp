// The module object: multi-phase initialisation whose one exec slot adds the constants, the
// StreamParser class and the functions, each also named in __all__, in a fixed order.

#include "python/callback_bridges.h"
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
    if (!open_gate_for_this_interpreter(forget_callables_of_finalized_interpreter)) return -1;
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
    return 0;
}

// The slot by which an interpreter from 3.12 on learns that the module cannot be loaded by a
// sub-interpreter (the kit's threads call Python in the main one). The headers of the oldest
// interpreter served do not have it, and interpreters before 3.12 refuse a slot they do not know,
// so it is written out here and passed only to those that know it.
constexpr int MOD_MULTIPLE_INTERPRETERS = 3;                // Py_mod_multiple_interpreters
void* const MULTIPLE_INTERPRETERS_NOT_SUPPORTED = nullptr;  // Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED

PyModuleDef_Slot slots_before_3_12[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef_Slot slots_from_3_12[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {MOD_MULTIPLE_INTERPRETERS, MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr},
};

constexpr PyModuleDef module_def_with(PyModuleDef_Slot* slots) {
    return {
        PyModuleDef_HEAD_INIT,
        "ro_zirazi_dor",
        "",
        0,        // no per-module state
        nullptr,  // functions are added by the exec slot, in their order
        slots,
        nullptr,
        nullptr,
        nullptr,
    };
}

PyModuleDef module_def_before_3_12 = module_def_with(slots_before_3_12);
PyModuleDef module_def_from_3_12 = module_def_with(slots_from_3_12);

// Whether the running interpreter is 3.12 or later, read from its version text ("3.12.1 (main, ...").
bool runs_on_3_12_or_later() {
    const char* version = Py_GetVersion();
    unsigned major = 0;
    unsigned minor = 0;
    for (; *version >= '0' && *version <= '9'; ++version) major = major * 10 + static_cast<unsigned>(*version - '0');
    if (*version == '.') ++version;
    for (; *version >= '0' && *version <= '9'; ++version) minor = minor * 10 + static_cast<unsigned>(*version - '0');
    return major > 3 || (major == 3 && minor >= 12);
}

}  // namespace

}  // namespace zris::python

// The module is built with hidden visibility, and Python 3.8's PyMODINIT_FUNC gives the entry point
// none of its own: without this it would stay inside the module.
#pragma GCC visibility push(default)
PyMODINIT_FUNC PyInit_ro_zirazi_dor() noexcept {
    using namespace zris::python;
    return PyModuleDef_Init(runs_on_3_12_or_later() ? &module_def_from_3_12 : &module_def_before_3_12);
}
#pragma GCC visibility pop
