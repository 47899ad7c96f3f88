#pragma once

#include "python/py_ref.h"

namespace zris::python {

// The exception being raised, taken out of the interpreter (which then has none set) and
// normalised, so `value` is an instance of `type`. `traceback` is null when it has none.
struct RaisedException {
    PyRef type;
    PyRef value;
    PyRef traceback;

    static RaisedException take() {
        PyObject* type = nullptr;
        PyObject* value = nullptr;
        PyObject* traceback = nullptr;
        PyErr_Fetch(&type, &value, &traceback);
        PyErr_NormalizeException(&type, &value, &traceback);
        return {PyRef(type), PyRef(value), PyRef(traceback)};
    }
};

}  // namespace zris::python
