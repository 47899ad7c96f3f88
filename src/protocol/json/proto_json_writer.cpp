#include "protocol/json/proto_json_writer.h"

#include "protocol/json/json_integer.h"

namespace zris::json {

void ProtoJsonWriter::uint64_field(const JsonKey& key, uint64_t value) {
    if (value == 0) return;
    // Held in a string: a JSON number is read as a double by many parsers and would lose digits.
    char digits[MAX_INTEGER_LEN];
    char* end = write_integer(digits, value);
    json_.key(key);
    json_.string(std::string_view(digits, static_cast<size_t>(end - digits)));
}

void ProtoJsonWriter::int32_array_field(const JsonKey& key, std::span<const int32_t> values) {
    if (values.empty()) return;
    json_.key(key);
    json_.integer_array(values);
}

Expected<std::string_view, InvalidVariant> ProtoJsonWriter::finish() {
    if (failure_) {
        json_.truncate(start_);
        json_.done();
        return unexpected(*failure_);
    }
    return std::string_view(json_.done()).substr(start_);
}

}  // namespace zris::json
