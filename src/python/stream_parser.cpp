// StreamParser: the core's text stream parser behind a Python class. Each method converts its
// arguments, calls the core under the object's borrow flag and converts the result, all inside
// one wrapper that turns a C++ exception (running out of memory) into a Python one.

#include "python/stream_parser.h"

#include <atomic>
#include <new>
#include <optional>
#include <string>

#include "common/forced_unwind.h"
#include "common/logging.h"
#include "protocol/parser/stream_parser.h"
#include "python/arguments.h"
#include "python/log_target.h"

namespace zris::python {

namespace {

// Marks an object in use: -1 exclusive (push, reset_stats, reset), n > 0 shared by n readers. With
// the interpreter lock held throughout, a conflict can only come from re-entry, for example a
// finalizer that the garbage collector runs while a result is being built.
class BorrowFlag {
public:
    // Succeeds only from the free state 0; while readers or an exclusive holder are present, the
    // state stays as it is and false comes back.
    bool try_exclusive() {
        int free = 0;
        return state_.compare_exchange_strong(free, EXCLUSIVE);
    }
    // Adds one reader unless an exclusive holder is present. On a failed exchange readers is
    // reloaded with the current value, so the loop checks again; a weak exchange may also fail
    // spuriously. For example, state 2 becomes 3, while state -1 returns false.
    bool try_shared() {
        int readers = state_.load();
        while (readers != EXCLUSIVE) {
            if (state_.compare_exchange_weak(readers, readers + 1)) return true;
        }
        return false;
    }
    // Exclusive to shared: others may read while the texts of a push become Python objects.
    void downgrade() { state_.store(1); }
    // Only for a holder that has not downgraded: after downgrade the state is a reader count, and
    // storing 0 would wipe out any readers that joined since.
    void release_exclusive() { state_.store(0); }
    // Also ends a downgraded exclusive use, which counts as the single reader that downgrade set.
    void release_shared() { state_.fetch_sub(1); }

private:
    static constexpr int EXCLUSIVE = -1;
    std::atomic<int> state_{0};
};

// The instance layout of the Python type. tp_alloc provides only memory, so parser and borrow are
// built by placement new in the constructor and destroyed explicitly in dealloc.
struct StreamParserObject {
    PyObject_HEAD
    StreamParser parser;
    BorrowFlag borrow;
};

// Valid because PyObject_HEAD is the first member, so the object pointer and the struct pointer
// are the same address.
StreamParserObject* as_parser(PyObject* self) { return reinterpret_cast<StreamParserObject*>(self); }

// Holds the borrow for the scope; released on every path out.
class ExclusiveUse {
public:
    // Tries once; on failure it sets RuntimeError, and the caller checks held() and returns null
    // so that error propagates.
    explicit ExclusiveUse(StreamParserObject* object)
        : object_(object), held_(object->borrow.try_exclusive()) {
        if (!held_) PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
    }
    // Picks the release that matches the current state: after downgrade the holder is one reader
    // among possibly several, so release_exclusive would be wrong there.
    ~ExclusiveUse() {
        if (!held_) return;
        if (downgraded_) {
            object_->borrow.release_shared();
        } else {
            object_->borrow.release_exclusive();
        }
    }
    ExclusiveUse(const ExclusiveUse&) = delete;
    ExclusiveUse& operator=(const ExclusiveUse&) = delete;

    bool held() const { return held_; }
    // Only meaningful while held; push calls it right after the parser has been updated.
    void downgrade() {
        object_->borrow.downgrade();
        downgraded_ = true;
    }

private:
    StreamParserObject* object_;
    bool held_;
    bool downgraded_ = false;
};

class SharedUse {
public:
    // Fails only while an exclusive use is active, setting RuntimeError for the caller to
    // propagate.
    explicit SharedUse(StreamParserObject* object) : object_(object), held_(object->borrow.try_shared()) {
        if (!held_) PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
    }
    ~SharedUse() {
        if (held_) object_->borrow.release_shared();
    }
    SharedUse(const SharedUse&) = delete;
    SharedUse& operator=(const SharedUse&) = delete;

    bool held() const { return held_; }

private:
    StreamParserObject* object_;
    bool held_;
};

// Passed to the core parser as its sequence-gap callback; logs a warning with the previous and
// current sequence numbers and their difference.
void log_sequence_gap(const SequenceGap& gap) {
    logging::log(logging::Level::Warn, TARGET_PYTHON, "[ro_zirazi_dor] Python Insole SeqNum not continuous: ",
                 gap.previous, " -> ", gap.current, " (diff ", gap.diff, ")");
}

const char* const CONSTRUCTOR_PARAMETERS[] = {"strict_crc", "legacy_pressure_fallback", nullptr};
const char* const PUSH_PARAMETERS[] = {"data", nullptr};

PyObject* new_stream_parser(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments<2>(args, kwargs, "|OO:StreamParser", CONSTRUCTOR_PARAMETERS);
    if (!bound) return nullptr;
    // Both arguments are converted before allocation, so a conversion failure leaves no half-built
    // object behind; strict_crc defaults to false and legacy_pressure_fallback to true.
    auto strict_crc = or_default((*bound)[0], false, to_bool);
    if (!strict_crc) return nullptr;
    auto legacy_pressure_fallback = or_default((*bound)[1], true, to_bool);
    if (!legacy_pressure_fallback) return nullptr;

    // The type is a heap type built from a spec, so its allocator is read from the Py_tp_alloc
    // slot rather than from a struct field.
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    PyObject* self = alloc(type, 0);
    if (self == nullptr) return nullptr;
    new (&as_parser(self)->parser) StreamParser(*strict_crc, *legacy_pressure_fallback, log_sequence_gap);
    new (&as_parser(self)->borrow) BorrowFlag();
    return self;
}

// Reads the type before freeing, since self must not be touched after free; the members are
// destroyed before the memory is released.
void stream_parser_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    as_parser(self)->parser.~StreamParser();
    as_parser(self)->borrow.~BorrowFlag();
    auto free = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free(self);
    Py_DECREF(type);  // instances of a heap type own a reference to it
}

// If a conversion fails, the PyRef drops the partly filled list, whose unset slots are still null
// and are skipped when the list is deallocated.
PyObject* new_text_list(const json::JsonTexts& texts) {
    PyRef list(PyList_New(static_cast<Py_ssize_t>(texts.size())));
    if (!list) return nullptr;
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string_view text = texts[i];
        PyObject* item = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
        if (item == nullptr) return nullptr;
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);  // steals item
    }
    return list.release();
}

// Raises ValueError(failure) whose attribute `messages` holds the texts that did render.
PyObject* raise_failure(const std::string& failure, PyRef texts) {
    // If building the message or the exception fails, null comes back with that failure's error
    // set instead; on success, code that catches ValueError can read e.messages.
    PyRef text(PyUnicode_FromStringAndSize(failure.data(), static_cast<Py_ssize_t>(failure.size())));
    PyRef error(text ? PyObject_CallFunctionObjArgs(PyExc_ValueError, text.get(), nullptr) : nullptr);
    if (!error || PyObject_SetAttrString(error.get(), "messages", texts.get()) < 0) return nullptr;
    PyErr_SetObject(PyExc_ValueError, error.get());
    return nullptr;
}

PyObject* push(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments<1>(args, kwargs, "O:push", PUSH_PARAMETERS);
    if (!bound) return nullptr;
    auto data = to_bytes((*bound)[0]);
    if (!data) return nullptr;

    StreamParserObject* object = as_parser(self);
    ExclusiveUse use(object);
    if (!use.held()) return nullptr;
    // The parser is changed only under the exclusive use, so no other call can observe it midway.
    StreamParser::Pushed pushed = object->parser.push(data->view());
    // The texts live in the parser: a re-entrant push must not replace them while they are copied
    // out, but readers may look.
    use.downgrade();
    // Building the list allocates and may run finalizers; under the shared borrow those can still
    // call stats or buffered_len, but a push, reset or reset_stats from them fails with Already
    // borrowed.
    PyRef texts(new_text_list(pushed.texts));
    if (!texts) return nullptr;
    // On failure the texts rendered before it are not returned but attached to the ValueError.
    if (pushed.failure) return raise_failure(*pushed.failure, std::move(texts));
    return texts.release();
}

// Keys are added in a fixed order; the && chain stops at the first failed conversion or insertion,
// and the dict is then dropped. last_seq becomes None when the stats hold no value for it.
PyObject* new_stats_dict(const ParserStats& stats, size_t buffered_bytes) {
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    auto set = [&](const char* key, PyRef value) {
        return value && PyDict_SetItemString(dict.get(), key, value.get()) == 0;
    };
    auto count = [](uint64_t value) { return PyRef(PyLong_FromUnsignedLongLong(value)); };
    auto last_seq = [&] { return PyRef(stats.last_seq ? PyLong_FromUnsignedLong(*stats.last_seq) : new_none()); };
    bool filled = set("frames_received", count(stats.frames_received)) && set("crc_errors", count(stats.crc_errors)) &&
                  set("protobuf_errors", count(stats.protobuf_errors)) &&
                  set("dropped_bytes", count(stats.dropped_bytes)) &&
                  set("buffer_overflows", count(stats.buffer_overflows)) &&
                  set("packets_lost", count(stats.packets_lost)) &&
                  set("sequence_discontinuities", count(stats.sequence_discontinuities)) &&
                  set("last_seq", last_seq()) && set("buffered_bytes", count(buffered_bytes));
    return filled ? dict.release() : nullptr;
}

// Takes a snapshot under the shared borrow and releases it before building the dict, so the
// allocations in new_stats_dict run with the object free.
PyObject* stats(PyObject* self, PyObject*) {
    StreamParserObject* object = as_parser(self);
    ParserStats snapshot;
    size_t buffered_bytes = 0;
    {
        SharedUse use(object);
        if (!use.held()) return nullptr;
        snapshot = object->parser.stats();
        buffered_bytes = object->parser.buffered_len();
    }
    return new_stats_dict(snapshot, buffered_bytes);
}

// The length is read under a shared borrow, and the conversion happens after release.
PyObject* buffered_len(PyObject* self, PyObject*) {
    StreamParserObject* object = as_parser(self);
    size_t buffered_bytes = 0;
    {
        SharedUse use(object);
        if (!use.held()) return nullptr;
        buffered_bytes = object->parser.buffered_len();
    }
    return PyLong_FromSize_t(buffered_bytes);
}

// One body serves reset_stats and reset: it takes the exclusive borrow, runs the member function
// and returns None.
template <void (StreamParser::*operation)()>
PyObject* exclusive_operation(PyObject* self, PyObject*) {
    StreamParserObject* object = as_parser(self);
    ExclusiveUse use(object);
    if (!use.held()) return nullptr;
    (object->parser.*operation)();
    return new_none();
}

// Runs a method so that no C++ exception reaches the interpreter: running out of memory becomes
// MemoryError, anything else SystemError.
template <class Body>
PyObject* guarded(Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_SystemError, error.what());
        return nullptr;
    } catch (...) {
        // The catch-all also catches the forced unwinding used when a thread is cancelled, which
        // must not be swallowed, so it is checked before any error is set.
        rethrow_if_forced_unwind();
        PyErr_SetString(PyExc_SystemError, "unknown C++ exception");
        return nullptr;
    }
}

// Adapts a METH_NOARGS method, whose second argument is always null, to the guard.
template <auto method>
PyObject* guarded_no_arguments(PyObject* self, PyObject* unused) {
    return guarded([&] { return method(self, unused); });
}

// Self is PyObject for push and PyTypeObject for tp_new, so one template serves both signatures.
template <auto method, class Self>
PyObject* guarded_with_arguments(Self* self, PyObject* args, PyObject* kwargs) {
    return guarded([&] { return method(self, args, kwargs); });
}

// PyMethodDef stores a PyCFunction; a keyword function is cast through void(*)() and must be
// flagged METH_KEYWORDS to be called with three arguments.
PyCFunction with_keywords(PyCFunctionWithKeywords function) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// Each method runs inside the guard; push takes keywords, and the others take no arguments.
PyMethodDef stream_parser_methods[] = {
    {"push", with_keywords(guarded_with_arguments<push, PyObject>), METH_VARARGS | METH_KEYWORDS,
     "push($self, data)\n--\n\n"},
    {"stats", guarded_no_arguments<stats>, METH_NOARGS, "stats($self)\n--\n\n"},
    {"reset_stats", guarded_no_arguments<exclusive_operation<&StreamParser::reset_stats>>, METH_NOARGS,
     "reset_stats($self)\n--\n\n"},
    {"reset", guarded_no_arguments<exclusive_operation<&StreamParser::reset>>, METH_NOARGS, "reset($self)\n--\n\n"},
    {"buffered_len", guarded_no_arguments<buffered_len>, METH_NOARGS, "buffered_len($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// tp_new goes through the guard too, so a bad_alloc raised while constructing the parser becomes
// MemoryError.
PyType_Slot stream_parser_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(guarded_with_arguments<new_stream_parser, PyTypeObject>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(stream_parser_dealloc)},
    {Py_tp_methods, stream_parser_methods},
    {Py_tp_doc, const_cast<char*>("StreamParser(strict_crc=False, legacy_pressure_fallback=True)\n--\n\n")},
    {0, nullptr},
};

// basicsize covers the whole StreamParserObject, so the C++ members fit after the object header;
// itemsize 0 makes the instances fixed-size.
PyType_Spec stream_parser_spec = {
    "ro_zirazi_dor.StreamParser", sizeof(StreamParserObject), 0, Py_TPFLAGS_DEFAULT, stream_parser_slots,
};

}  // namespace

// Each call creates a new heap type from the spec; the module argument is unused, so the type is
// not tied to the module.
PyObject* create_stream_parser_type(PyObject* /*module*/) { return PyType_FromSpec(&stream_parser_spec); }

}  // namespace zris::python
