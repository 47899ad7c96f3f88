#pragma once
// Python arguments to the values the core takes. Every conversion returns nothing with the Python
// exception set when it fails; a TypeError then names the parameter ("argument 'msg_id': ...").

#include "python/py_ref.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "pressure/foot_side.h"

namespace zris::python {

// One parameter as the caller passed it; `value` is null when the caller left it out.
struct Argument {
    const char* name;
    PyObject* value;
    bool absent() const { return value == nullptr; }
};

template <size_t N>
class Arguments {
public:
    Arguments(const char* const* names, const std::array<PyObject*, N>& values) : names_(names), values_(values) {}
    Argument operator[](size_t index) const { return {names_[index], values_[index]}; }

private:
    const char* const* names_;
    std::array<PyObject*, N> values_;
};

// Binds positional and keyword arguments to the null-terminated `names` by the interpreter's
// rules. `format` is "O" per parameter, "|" before the first optional one, then ":" and the
// function's name, which the interpreter's own errors quote.
template <size_t N>
std::optional<Arguments<N>> bind_arguments(PyObject* args, PyObject* kwargs, const char* format,
                                           const char* const (&names)[N + 1]) {
    std::array<PyObject*, N> values{};
    // Every argument given by position, the usual call, binds without parsing the format.
    if (kwargs == nullptr && PyTuple_Size(args) == static_cast<Py_ssize_t>(N)) {
        for (size_t i = 0; i < N; ++i) values[i] = PyTuple_GetItem(args, static_cast<Py_ssize_t>(i));
        return Arguments<N>(names, values);
    }
    auto parse = [&]<size_t... I>(std::index_sequence<I...>) {
        return PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(names), &values[I]...);
    };
    if (!parse(std::make_index_sequence<N>{})) return std::nullopt;
    return Arguments<N>(names, values);
}

// msg_id, sample_rate_hz: 0 to 4294967295.
std::optional<uint32_t> to_u32(Argument argument);
// dest_id, the calibration side: 0 to 255.
std::optional<uint8_t> to_u8(Argument argument);
// The device id of a factory configuration: any signed 32-bit value.
std::optional<int32_t> to_i32(Argument argument);
// True or False (or a numpy bool); an int is refused.
std::optional<bool> to_bool(Argument argument);

// A str as UTF-8, viewed in a bytes object the text keeps alive; the view is NUL-terminated.
class Utf8Text {
public:
    explicit Utf8Text(PyRef encoded);
    // A default that needs no Python object: `text` must live for the whole program.
    static Utf8Text literal(std::string_view text) { return Utf8Text(text); }
    std::string_view view() const { return view_; }
    const char* c_str() const { return view_.data(); }

private:
    explicit Utf8Text(std::string_view text) : view_(text) {}
    PyRef encoded_;
    std::string_view view_;
};
std::optional<Utf8Text> to_text(Argument argument);
// A str that becomes a C string: a NUL inside raises ValueError with its byte position.
std::optional<Utf8Text> to_c_string(Argument argument);

// Bytes, a bytearray or a sequence of ints 0 to 255. Bytes are viewed in place (they cannot
// change); anything else is copied.
class ByteSequence {
public:
    explicit ByteSequence(PyRef immutable_bytes);
    explicit ByteSequence(std::vector<uint8_t> copy);
    ByteSequence(ByteSequence&& other) noexcept;
    ByteSequence(const ByteSequence&) = delete;
    ByteSequence& operator=(ByteSequence&&) = delete;
    std::span<const uint8_t> view() const { return view_; }

private:
    PyRef bytes_;
    std::vector<uint8_t> copy_;
    std::span<const uint8_t> view_;
};
std::optional<ByteSequence> to_byte_sequence(Argument argument);
// Bytes or an instance of a bytes subclass, viewed in place; a bytearray or anything else is refused.
std::optional<ByteSequence> to_bytes(Argument argument);

// A sequence (not a str) of signed 32-bit ints.
std::optional<std::vector<int32_t>> to_resistances(Argument argument);

// A dict from company identifiers (0 to 65535) to byte sequences; every entry is converted.
std::optional<ManufacturerData> to_manufacturer_data(Argument argument);

// The caller's value, or `fallback` when the parameter was left out.
template <class Convert, class T>
auto or_default(Argument argument, T fallback, Convert convert) -> decltype(convert(argument)) {
    if (argument.absent()) return fallback;
    return convert(argument);
}

}  // namespace zris::python
