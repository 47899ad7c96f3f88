#pragma once
// An owned reference: released when it goes out of scope, handed over with release().

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace zris::python {

class PyRef {
public:
    PyRef() = default;
    // Takes over a new reference (or null, which marks a raised exception).
    explicit PyRef(PyObject* owned) : object_(owned) {}
    PyRef(PyRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    PyRef& operator=(PyRef&& other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    PyRef(const PyRef&) = delete;
    PyRef& operator=(const PyRef&) = delete;
    ~PyRef() { Py_XDECREF(object_); }

    static PyRef borrow(PyObject* borrowed) {
        Py_XINCREF(borrowed);
        return PyRef(borrowed);
    }

    PyObject* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    PyObject* release() { return std::exchange(object_, nullptr); }

private:
    PyObject* object_ = nullptr;
};

// A new reference to None. Py_RETURN_NONE is not used: under some newer interpreters' headers it
// takes no reference even for the stable ABI, and None then runs out of references on the older
// interpreters the module also serves.
inline PyObject* new_none() {
    Py_INCREF(Py_None);
    return Py_None;
}

}  // namespace zris::python
