#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>

namespace zris::python {

// The module's functions in the order they are added, each with its text signature.
std::span<PyMethodDef> module_functions();

}  // namespace zris::python
