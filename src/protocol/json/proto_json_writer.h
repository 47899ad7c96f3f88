#pragma once
// The canonical proto3 JSON mapping over JsonWriter, field by field: a scalar at its default, an
// empty repeated field and an absent sub-message are left out; uint64 becomes a decimal string;
// an enum becomes its name. Callers write the fields of each object in bytewise key order.
//
// An enum number without a name spoils the whole text: the first one is remembered, and finish()
// then reports it and takes everything written back out of the string.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "common/expected.h"
#include "protocol/json/enum_names.h"
#include "protocol/json/invalid_variant.h"
#include "protocol/json/json_writer.h"

namespace zris::json {

class ProtoJsonWriter {
public:
    // Appends to `out`; what was in it stays.
    explicit ProtoJsonWriter(TextBuffer& out) : json_(out), start_(out.size()) {}

    // Each field's key is a template argument: `w.uint32_field<"msgId">(m.msg_id)`.
    template <JsonKey KEY>
    void uint32_field(uint32_t value) {
        if (value != 0) json_.member(KEY, value);
    }
    template <JsonKey KEY>
    void int32_field(int32_t value) {
        if (value != 0) json_.member(KEY, value);
    }
    template <JsonKey KEY>
    void uint64_field(uint64_t value) {
        if (value != 0) json_.key(KEY), uint64_value(value);
    }
    template <JsonKey KEY>
    void bool_field(bool value) {
        if (value) json_.key(KEY), json_.boolean(true);
    }
    template <JsonKey KEY>
    void string_field(std::string_view value) {
        if (!value.empty()) json_.key(KEY), json_.string(value);
    }
    // Widened exactly to double; -0.0 equals the default and is left out, a non-finite value is null.
    template <JsonKey KEY>
    void float_field(float value) {
        if (value != 0.0f) json_.key(KEY), json_.number(static_cast<double>(value));
    }
    template <JsonKey KEY>
    void int32_array_field(std::span<const int32_t> values) {
        if (!values.empty()) json_.key(KEY), json_.integer_array(values);
    }

    template <JsonKey KEY, class Enum>
        requires std::is_enum_v<Enum>
    void enum_field(Enum value) {
        auto number = static_cast<int32_t>(value);
        if (number == 0) return;
        const char* name = enum_name(enum_names(value), number);
        if (name == nullptr) {
            if (!failure_) failure_ = InvalidVariant{number};
            return;
        }
        json_.key(KEY);
        json_.plain_string(name);
    }

    // A present sub-message is always written, as {} when all its fields are defaults. Its fields
    // come from the overload write_fields(ProtoJsonWriter&, const Message&) in this namespace.
    template <JsonKey KEY, class Message>
    void message_field(const std::optional<Message>& message) {
        if (!message) return;
        json_.key(KEY);
        json_.begin_object();
        write_fields(*this, *message);
        json_.end_object();
    }

    JsonWriter& json() { return json_; }

    // The text written since construction, or the first enum number without a name.
    Expected<std::string_view, InvalidVariant> finish();

private:
    void uint64_value(uint64_t value);

    JsonWriter json_;
    size_t start_;
    std::optional<InvalidVariant> failure_;
};

}  // namespace zris::json
