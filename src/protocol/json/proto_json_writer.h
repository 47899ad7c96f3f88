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
#include <string>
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
    explicit ProtoJsonWriter(std::string& out) : json_(out), start_(out.size()) {}

    void uint32_field(const JsonKey& key, uint32_t value) {
        if (value != 0) json_.key(key), json_.integer(value);
    }
    void int32_field(const JsonKey& key, int32_t value) {
        if (value != 0) json_.key(key), json_.integer(value);
    }
    void uint64_field(const JsonKey& key, uint64_t value);
    void bool_field(const JsonKey& key, bool value) {
        if (value) json_.key(key), json_.boolean(true);
    }
    void string_field(const JsonKey& key, std::string_view value) {
        if (!value.empty()) json_.key(key), json_.string(value);
    }
    // Widened exactly to double; -0.0 equals the default and is left out, a non-finite value is null.
    void float_field(const JsonKey& key, float value) {
        if (value != 0.0f) json_.key(key), json_.number(static_cast<double>(value));
    }
    void int32_array_field(const JsonKey& key, std::span<const int32_t> values);

    template <class Enum>
        requires std::is_enum_v<Enum>
    void enum_field(const JsonKey& key, Enum value) {
        auto number = static_cast<int32_t>(value);
        if (number == 0) return;
        const char* name = enum_name(enum_names(value), number);
        if (name == nullptr) {
            if (!failure_) failure_ = InvalidVariant{number};
            return;
        }
        json_.key(key);
        json_.string(name);
    }

    // A present sub-message is always written, as {} when all its fields are defaults. Its fields
    // come from the overload write_fields(ProtoJsonWriter&, const Message&) in this namespace.
    template <class Message>
    void message_field(const JsonKey& key, const std::optional<Message>& message) {
        if (!message) return;
        json_.key(key);
        json_.begin_object();
        write_fields(*this, *message);
        json_.end_object();
    }

    JsonWriter& json() { return json_; }

    // The text written since construction, or the first enum number without a name.
    Expected<std::string_view, InvalidVariant> finish();

private:
    JsonWriter json_;
    size_t start_;
    std::optional<InvalidVariant> failure_;
};

}  // namespace zris::json
