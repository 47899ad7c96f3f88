// The request builders: the same envelopes as the C builders, framed by the same core path.

#include "python/arguments.h"
#include "python/functions.h"

#include "protocol/insole_resp.h"
#include "protocol/request_builders.h"

namespace zris::python {

namespace {

// Keyword names in positional order, null-terminated; shared by every (msg_id, dest_id) builder,
// so each of their format strings must describe exactly two objects.
const char* const MSG_ID_DEST_ID[] = {"msg_id", "dest_id", nullptr};
// Same for the builders that also take sample_rate_hz, which sits between msg_id and dest_id and
// so is passed second when given by position.
const char* const MSG_ID_RATE_DEST_ID[] = {"msg_id", "sample_rate_hz", "dest_id", nullptr};

// Encoding errors become ValueError carrying the encoder's message; otherwise the frame's bytes
// are copied into a new Python bytes object.
PyObject* framed(const InsoleReq& request, uint8_t dest_id) {
    auto frame = encode_request_frame(request, dest_id);
    if (!frame) {
        PyErr_SetString(PyExc_ValueError, frame.error().message().c_str());
        return nullptr;
    }
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(frame->data()),
                                     static_cast<Py_ssize_t>(frame->size()));
}

// An omitted dest_id falls back to DEVICE_LEFT; a given one must convert through to_u8, and on a
// failed conversion callers return null without setting an error of their own.
std::optional<uint8_t> dest_id_of(Argument argument) { return or_default(argument, DEVICE_LEFT, to_u8); }

// The builders of (msg_id, dest_id=2).
template <class MakeRequest>
PyObject* build_addressed(PyObject* args, PyObject* kwargs, const char* format, MakeRequest make_request) {
    // The format, for example "O|O:build_battery_request", makes msg_id required and dest_id
    // optional, and the text after the colon names the function in argument errors.
    auto bound = bind_arguments<2>(args, kwargs, format, MSG_ID_DEST_ID);
    if (!bound) return nullptr;
    // msg_id must convert to an unsigned 32-bit value, and it is checked before dest_id, so a bad
    // msg_id is the error reported when both are wrong.
    auto msg_id = to_u32((*bound)[0]);
    if (!msg_id) return nullptr;
    auto dest_id = dest_id_of((*bound)[1]);
    if (!dest_id) return nullptr;
    // make_request sees only msg_id; the destination is applied afterwards, when the request is
    // framed.
    return framed(make_request(*msg_id), *dest_id);
}

// The query builders differ only in the Query value the lambda captures.
PyObject* build_query(PyObject* args, PyObject* kwargs, const char* format, Query query) {
    return build_addressed(args, kwargs, format, [query](uint32_t msg_id) { return query_request(msg_id, query); });
}

// Start and stop differ only in the StreamCommand the lambda captures.
PyObject* build_stream_control(PyObject* args, PyObject* kwargs, const char* format, StreamCommand command) {
    return build_addressed(args, kwargs, format,
                           [command](uint32_t msg_id) { return stream_control_request(msg_id, command); });
}

// The builders of (msg_id, sample_rate_hz, dest_id=2) with the standard configuration.
PyObject* build_standard_config(PyObject* args, PyObject* kwargs, const char* format, bool control_stream) {
    // Here sample_rate_hz is required, unlike in build_sensor_stream_config_request, where it
    // falls back to the default StreamSettings rate.
    auto bound = bind_arguments<3>(args, kwargs, format, MSG_ID_RATE_DEST_ID);
    if (!bound) return nullptr;
    auto msg_id = to_u32((*bound)[0]);
    if (!msg_id) return nullptr;
    auto sample_rate_hz = to_u32((*bound)[1]);
    if (!sample_rate_hz) return nullptr;
    auto dest_id = dest_id_of((*bound)[2]);
    if (!dest_id) return nullptr;
    // control_stream is true for the enable builder and false for the set builder; both otherwise
    // use the same standard configuration.
    return framed(standard_config_request(*msg_id, *sample_rate_hz, control_stream), *dest_id);
}

// An omitted mode falls back to the given literal text, which is then parsed exactly like a
// caller's text, so a default goes through the same validation.
std::optional<Utf8Text> mode_text_of(Argument argument, std::string_view fallback) {
    return or_default(argument, Utf8Text::literal(fallback), to_text);
}

// An unknown mode name for the given kind raises ValueError with the parser's message; the int
// returned is later cast to that kind's enum.
std::optional<int32_t> mode_of(std::string_view kind, const Utf8Text& text) {
    auto mode = parse_mode(kind, text.view());
    if (!mode) {
        PyErr_SetString(PyExc_ValueError, mode.error().c_str());
        return std::nullopt;
    }
    return *mode;
}

}  // namespace

PyObject* build_device_info_request(PyObject*, PyObject* args, PyObject* kwargs) {
    return build_query(args, kwargs, "O|O:build_device_info_request", Query::DeviceInfo);
}
PyObject* build_battery_request(PyObject*, PyObject* args, PyObject* kwargs) {
    return build_query(args, kwargs, "O|O:build_battery_request", Query::Battery);
}
PyObject* build_runtime_info_request(PyObject*, PyObject* args, PyObject* kwargs) {
    return build_query(args, kwargs, "O|O:build_runtime_info_request", Query::RuntimeInfo);
}
PyObject* build_sensor_config_request(PyObject*, PyObject* args, PyObject* kwargs) {
    return build_query(args, kwargs, "O|O:build_sensor_config_request", Query::SensorConfig);
}
PyObject* build_device_status_request(PyObject*, PyObject* args, PyObject* kwargs) {
    return build_query(args, kwargs, "O|O:build_device_status_request", Query::DeviceStatus);
}
PyObject* build_get_factory_config_request(PyObject*, PyObject* args, PyObject* kwargs) {
    return build_query(args, kwargs, "O|O:build_get_factory_config_request", Query::FactoryConfig);
}
PyObject* build_start_sensor_stream_request(PyObject*, PyObject* args, PyObject* kwargs) {
    return build_stream_control(args, kwargs, "O|O:build_start_sensor_stream_request",
                                StreamCommand::STREAM_COMMAND_START);
}
PyObject* build_stop_sensor_stream_request(PyObject*, PyObject* args, PyObject* kwargs) {
    return build_stream_control(args, kwargs, "O|O:build_stop_sensor_stream_request",
                                StreamCommand::STREAM_COMMAND_STOP);
}
PyObject* build_enable_sensor_stream_request(PyObject*, PyObject* args, PyObject* kwargs) {
    return build_standard_config(args, kwargs, "OO|O:build_enable_sensor_stream_request", true);
}
PyObject* build_set_sensor_config_request(PyObject*, PyObject* args, PyObject* kwargs) {
    return build_standard_config(args, kwargs, "OO|O:build_set_sensor_config_request", false);
}

PyObject* build_sensor_stream_config_request(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const names[] = {
        "msg_id",           "dest_id",       "sample_rate_hz", "pressure_mode", "shear_mode",   "imu_mode",
        "pressure_enabled", "shear_enabled", "acc_enabled",    "gyro_enabled",  "start_stream", nullptr,
    };
    // Only msg_id is required. Bound indices follow the names: 0 msg_id, 1 dest_id, 2
    // sample_rate_hz, 3 to 5 the mode texts, 6 to 10 the five switches.
    auto bound = bind_arguments<11>(args, kwargs, "O|OOOOOOOOOO:build_sensor_stream_config_request", names);
    if (!bound) return nullptr;
    // A default-constructed StreamSettings supplies the fallback rate and switches, so those
    // Python defaults follow the core's; the mode fallbacks are instead the literal texts passed
    // below.
    const StreamSettings defaults;
    auto msg_id = to_u32((*bound)[0]);
    if (!msg_id) return nullptr;
    auto dest_id = dest_id_of((*bound)[1]);
    if (!dest_id) return nullptr;
    auto sample_rate_hz = or_default((*bound)[2], defaults.sample_rate_hz, to_u32);
    if (!sample_rate_hz) return nullptr;
    auto pressure_text = mode_text_of((*bound)[3], "raw");
    if (!pressure_text) return nullptr;
    auto shear_text = mode_text_of((*bound)[4], "calibrated");
    if (!shear_text) return nullptr;
    auto imu_text = mode_text_of((*bound)[5], "calibrated");
    if (!imu_text) return nullptr;
    // Switch i comes from bound index 6 + i, in the order pressure, shear, acc, gyro,
    // start_stream; passing shear_enabled=True, for example, fills bound[7] and so sets
    // switches[1].
    bool switches[5];
    const bool default_switches[5] = {defaults.pressure_enabled, defaults.shear_enabled, defaults.acc_enabled,
                                      defaults.gyro_enabled, defaults.start_stream};
    for (size_t i = 0; i < 5; ++i) {
        auto value = or_default((*bound)[6 + i], default_switches[i], to_bool);
        if (!value) return nullptr;
        switches[i] = *value;
    }
    // Every argument has converted; now the modes, in the order imu, pressure, shear.
    auto imu_mode = mode_of("imu", *imu_text);
    if (!imu_mode) return nullptr;
    auto pressure_mode = mode_of("pressure", *pressure_text);
    if (!pressure_mode) return nullptr;
    auto shear_mode = mode_of("shear", *shear_text);
    if (!shear_mode) return nullptr;
    // The ints from mode_of are cast straight to each kind's enum, so every mode must have passed
    // mode_of before this point.
    StreamSettings settings{
        .sample_rate_hz = *sample_rate_hz,
        .pressure_mode = static_cast<PressureMode>(*pressure_mode),
        .shear_mode = static_cast<ShearMode>(*shear_mode),
        .imu_mode = static_cast<ImuMode>(*imu_mode),
        .pressure_enabled = switches[0],
        .shear_enabled = switches[1],
        .acc_enabled = switches[2],
        .gyro_enabled = switches[3],
        .start_stream = switches[4],
    };
    return framed(custom_config_request(*msg_id, settings), *dest_id);
}

PyObject* build_set_factory_config_request(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const names[] = {"msg_id",      "serial_number", "device_id", "model_name",
                                        "mac_address", "factory_key",   "dest_id",   nullptr};
    // Six required arguments, then an optional dest_id; device_id is converted as a signed 32-bit
    // value and cast to DeviceId.
    auto bound = bind_arguments<7>(args, kwargs, "OOOOOO|O:build_set_factory_config_request", names);
    if (!bound) return nullptr;
    auto msg_id = to_u32((*bound)[0]);
    if (!msg_id) return nullptr;
    auto serial_number = to_text((*bound)[1]);
    if (!serial_number) return nullptr;
    auto device_id = to_i32((*bound)[2]);
    if (!device_id) return nullptr;
    auto model_name = to_text((*bound)[3]);
    if (!model_name) return nullptr;
    auto mac_address = to_text((*bound)[4]);
    if (!mac_address) return nullptr;
    auto factory_key = to_text((*bound)[5]);
    if (!factory_key) return nullptr;
    auto dest_id = dest_id_of((*bound)[6]);
    if (!dest_id) return nullptr;
    // Each text is copied into a std::string owned by the config, which is then moved into the
    // request.
    FactoryConfig config{
        .serial_number = std::string(serial_number->view()),
        .device_id = static_cast<DeviceId>(*device_id),
        .model_name = std::string(model_name->view()),
        .mac_address = std::string(mac_address->view()),
        .factory_key = std::string(factory_key->view()),
    };
    return framed(set_factory_config_request(*msg_id, std::move(config)), *dest_id);
}

}  // namespace zris::python
