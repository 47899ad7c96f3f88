/*
 * Converts Python argument objects into C++ values: fixed-width integers, bools (including
 * numpy's), str as UTF-8, bytes-like values, integer sequences, and a dict from company id to
 * bytes. Each public to_* converter returns nullopt with a Python exception set when conversion
 * fails, and named() then rewrites a TypeError so it starts with the argument's name. Utf8Text and
 * ByteSequence keep the PyRef or vector they read from next to the view into it, so the view
 * outlives the conversion call.
 */
#include "python/arguments.h"

#include <algorithm>
#include <concepts>
#include <limits>

#include "python/raised_exception.h"

namespace zris::python {

namespace {

constexpr const char* OUT_OF_RANGE = "out of range integral type conversion attempted";

// A TypeError raised while converting `argument` is raised again with the parameter's name in front.
void name_type_error(Argument argument) {
    // Only TypeErrors are renamed. OverflowError, ValueError and UnicodeEncodeError pass through
    // unchanged, for example "argument 'enabled': 'int' object cannot be converted to 'bool'". If
    // str() of the exception fails, its own error is the one left set.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
    RaisedException raised = RaisedException::take();
    PyRef text(PyObject_Str(raised.value.get()));
    if (!text) return;
    PyErr_Format(PyExc_TypeError, "argument '%s': %U", argument.name, text.get());
}

template <class T>
std::optional<T> named(Argument argument, std::optional<T> converted) {
    if (!converted) name_type_error(argument);
    return converted;
}

void raise_wrong_type(PyObject* value, const char* expected) {
    // The type's __name__ is looked up at run time. If that lookup fails, its error stays set in
    // place of the TypeError.
    PyRef type_name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__name__"));
    if (!type_name) return;
    PyErr_Format(PyExc_TypeError, "'%U' object cannot be converted to '%s'", type_name.get(), expected);
}

// Any integer (or object with __index__) that fits T; the interpreter's own errors for a value
// that is no integer at all.
template <std::integral T>
std::optional<T> to_integer(PyObject* value) {
    // PyNumber_Index accepts int and any object with __index__. A float or str fails here with the
    // interpreter's own TypeError.
    PyRef index(PyNumber_Index(value));
    if (!index) return std::nullopt;
    // Only 32-bit unsigned targets take this branch. uint8_t and uint16_t fit in long long and use
    // the signed path below. For example, 4294967296 passes the 64-bit read but exceeds the uint32
    // max, so it raises OverflowError.
    if constexpr (std::is_unsigned_v<T> && sizeof(T) == sizeof(uint32_t)) {
        // Negative values and values past 64 bits fail with the interpreter's own message.
        unsigned long long wide = PyLong_AsUnsignedLongLong(index.get());
        // -1 is both the error sentinel and a possible value, so PyErr_Occurred tells the two
        // apart.
        if (wide == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return std::nullopt;
        if (wide > std::numeric_limits<T>::max()) {
            PyErr_SetString(PyExc_OverflowError, OUT_OF_RANGE);
            return std::nullopt;
        }
        return static_cast<T>(wide);
    } else {
        int overflow = 0;
        long long wide = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
        if (wide == -1 && PyErr_Occurred()) return std::nullopt;
        // For uint8_t, 256 reads fine but exceeds 255, while 2**70 sets the overflow flag. Both
        // raise the same OverflowError.
        if (overflow != 0 || wide < std::numeric_limits<T>::min() || wide > std::numeric_limits<T>::max()) {
            PyErr_SetString(PyExc_OverflowError, OUT_OF_RANGE);
            return std::nullopt;
        }
        return static_cast<T>(wide);
    }
}

// A missing attribute counts as no match, and its error is cleared so that it is not left pending
// behind a false result.
bool has_type_name(PyObject* type, const char* attribute, std::initializer_list<const char*> names) {
    PyRef name(PyObject_GetAttrString(type, attribute));
    if (!name) {
        PyErr_Clear();
        return false;
    }
    return std::any_of(names.begin(), names.end(),
                       [&](const char* candidate) { return PyUnicode_CompareWithASCIIString(name.get(), candidate) == 0; });
}

// numpy's bool scalar, recognised by name: the module never imports numpy.
bool is_numpy_bool(PyObject* value) {
    auto* type = reinterpret_cast<PyObject*>(Py_TYPE(value));
    return has_type_name(type, "__module__", {"numpy"}) && has_type_name(type, "__name__", {"bool_", "bool"});
}

std::optional<bool> bool_of(PyObject* value) {
    // Only True/False or a numpy bool is accepted. An int such as 1 raises TypeError, and numpy's
    // truth test can fail, which returns nullopt with its error set.
    if (PyBool_Check(value)) return value == Py_True;
    if (is_numpy_bool(value)) {
        int truth = PyObject_IsTrue(value);
        if (truth < 0) return std::nullopt;
        return truth == 1;
    }
    raise_wrong_type(value, "bool");
    return std::nullopt;
}

std::optional<Utf8Text> text_of(PyObject* value) {
    if (!PyUnicode_Check(value)) {
        raise_wrong_type(value, "str");
        return std::nullopt;
    }
    // Encoding fails for a str holding lone surrogates, which raises UnicodeEncodeError, not
    // TypeError.
    PyRef encoded(PyUnicode_AsUTF8String(value));
    if (!encoded) return std::nullopt;
    return Utf8Text(std::move(encoded));
}

// A sequence other than a str, converted item by item.
template <class Item>
std::optional<std::vector<Item>> items_of(PyObject* value) {
    // A str is also a sequence; it is rejected first so that "abc" is not read character by
    // character.
    if (PyUnicode_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "Can't extract `str` to `Vec`");
        return std::nullopt;
    }
    if (!PySequence_Check(value)) {
        raise_wrong_type(value, "Sequence");
        return std::nullopt;
    }
    Py_ssize_t count = PySequence_Size(value);
    if (count < 0) return std::nullopt;
    std::vector<Item> items;
    // The reported size is the caller's; items are appended as they convert.
    items.reserve(std::min<size_t>(static_cast<size_t>(count), 1 << 16));
    // The count is fixed before the loop. If the sequence shrinks meanwhile, GetItem fails and
    // conversion stops with that error.
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyRef item(PySequence_GetItem(value, i));
        if (!item) return std::nullopt;
        // Every item must fit Item: for bytes, [1, 256] fails on 256 with OverflowError, and a
        // non-integer item fails in PyNumber_Index.
        auto converted = to_integer<Item>(item.get());
        if (!converted) return std::nullopt;
        items.push_back(*converted);
    }
    return items;
}

std::optional<ByteSequence> bytes_of(PyObject* value) {
    // bytes is kept by reference, with no copy.
    if (PyBytes_Check(value)) return ByteSequence(PyRef::borrow(value));
    if (PyByteArray_Check(value)) {
        auto* data = reinterpret_cast<const uint8_t*>(PyByteArray_AsString(value));
        // A bytearray is mutable, so its contents are copied now and later changes do not show
        // through the view.
        return ByteSequence(std::vector<uint8_t>(data, data + PyByteArray_Size(value)));
    }
    auto items = items_of<uint8_t>(value);
    if (!items) return std::nullopt;
    return ByteSequence(std::move(*items));
}

std::optional<ByteSequence> exact_bytes_of(PyObject* value) {
    // Only bytes and its subclasses are accepted here; a bytearray or list raises "cannot be
    // converted to 'PyBytes'".
    if (PyBytes_Check(value)) return ByteSequence(PyRef::borrow(value));
    raise_wrong_type(value, "PyBytes");
    return std::nullopt;
}

std::optional<ManufacturerData> manufacturer_data_of(PyObject* value) {
    if (!PyDict_Check(value)) {
        raise_wrong_type(value, "dict");
        return std::nullopt;
    }
    // A snapshot of the entries: converting a key or value may run Python code that changes the dict.
    PyRef entries(PyDict_Items(value));
    if (!entries) return std::nullopt;
    ManufacturerData data;
    // The loop walks the snapshot list, which nothing else changes. Its tuples and items stay
    // alive through `entries`.
    for (Py_ssize_t i = 0; i < PyList_Size(entries.get()); ++i) {
        PyObject* entry = PyList_GetItem(entries.get(), i);  // borrowed
        auto company_id = to_integer<uint16_t>(PyTuple_GetItem(entry, 0));
        if (!company_id) return std::nullopt;
        auto payload = bytes_of(PyTuple_GetItem(entry, 1));
        if (!payload) return std::nullopt;
        // An id above 65535 fails with OverflowError. If two keys convert to the same id, the
        // later entry's bytes replace the earlier one's.
        data[*company_id].assign(payload->view().begin(), payload->view().end());
    }
    return data;
}

}  // namespace

// The view points into the bytes object that encoded_ holds, so its lifetime follows encoded_.
Utf8Text::Utf8Text(PyRef encoded) : encoded_(std::move(encoded)) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    PyBytes_AsStringAndSize(encoded_.get(), &data, &size);
    view_ = {data, static_cast<size_t>(size)};
}

ByteSequence::ByteSequence(PyRef immutable_bytes) : bytes_(std::move(immutable_bytes)) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    PyBytes_AsStringAndSize(bytes_.get(), &data, &size);
    view_ = {reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(size)};
}

// The view refers to the buffer of the vector this object now owns.
ByteSequence::ByteSequence(std::vector<uint8_t> copy) : copy_(std::move(copy)), view_(copy_) {}

// Copying view_ is correct because moving a PyRef keeps the same object, and moving a std::vector
// hands over its heap buffer unchanged.
ByteSequence::ByteSequence(ByteSequence&& other) noexcept
    : bytes_(std::move(other.bytes_)), copy_(std::move(other.copy_)), view_(other.view_) {}

std::optional<uint32_t> to_u32(Argument argument) { return named(argument, to_integer<uint32_t>(argument.value)); }
std::optional<uint8_t> to_u8(Argument argument) { return named(argument, to_integer<uint8_t>(argument.value)); }
std::optional<int32_t> to_i32(Argument argument) { return named(argument, to_integer<int32_t>(argument.value)); }
std::optional<bool> to_bool(Argument argument) { return named(argument, bool_of(argument.value)); }
std::optional<Utf8Text> to_text(Argument argument) { return named(argument, text_of(argument.value)); }

std::optional<Utf8Text> to_c_string(Argument argument) {
    auto text = to_text(argument);
    if (!text) return std::nullopt;
    // A str may contain NUL, which a C string cannot hold. For "ab\0c" this raises ValueError at
    // position 2, and named() leaves that error as it is.
    size_t nul = text->view().find('\0');
    if (nul != std::string_view::npos) {
        PyErr_Format(PyExc_ValueError, "nul byte found in provided data at position: %zu", nul);
        return std::nullopt;
    }
    return text;
}

// Accepts bytes, bytearray or a sequence of integers in 0..255; to_bytes below accepts bytes only.
std::optional<ByteSequence> to_byte_sequence(Argument argument) { return named(argument, bytes_of(argument.value)); }
std::optional<ByteSequence> to_bytes(Argument argument) { return named(argument, exact_bytes_of(argument.value)); }

// Each resistance must be an integer that fits int32; a str is rejected as a whole.
std::optional<std::vector<int32_t>> to_resistances(Argument argument) {
    return named(argument, items_of<int32_t>(argument.value));
}

std::optional<ManufacturerData> to_manufacturer_data(Argument argument) {
    return named(argument, manufacturer_data_of(argument.value));
}

}  // namespace zris::python
