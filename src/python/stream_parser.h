#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace zris::python {

// The StreamParser class for `module`: a new reference, or null with the exception set.
PyObject* create_stream_parser_type(PyObject* module);

}  // namespace zris::python
