#include "python/module_functions.h"

namespace zris::python {

namespace {

PyMethodDef functions[] = {
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

std::span<PyMethodDef> module_functions() { return {functions, std::size(functions) - 1}; }

}  // namespace zris::python
