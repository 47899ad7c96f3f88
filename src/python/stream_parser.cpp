// StreamParser: an empty class for now, so the module's attributes keep their final order.

#include "python/stream_parser.h"

namespace zris::python {

namespace {

PyType_Slot stream_parser_slots[] = {
    {0, nullptr},
};

PyType_Spec stream_parser_spec = {
    "ro_zirazi_dor.StreamParser", sizeof(PyObject), 0, Py_TPFLAGS_DEFAULT, stream_parser_slots,
};

}  // namespace

PyObject* create_stream_parser_type(PyObject* /*module*/) { return PyType_FromSpec(&stream_parser_spec); }

}  // namespace zris::python
