#include "protocol/json/proto_json_writer.h"

#include "protocol/json/json_integer.h"

namespace zris::json {

// Held in a string: a JSON number is read as a double by many parsers and would lose digits.
void ProtoJsonWriter::uint64_value(uint64_t value) {
    char digits[MAX_INTEGER_LEN];
    char* end = write_integer(digits, value);
    json_.string(std::string_view(digits, static_cast<size_t>(end - digits)));
}

Expected<std::string_view, InvalidVariant> ProtoJsonWriter::finish() {
    if (failure_) {
        json_.truncate(start_);
        return unexpected(*failure_);
    }
    return json_.text().substr(start_);
}

}  // namespace zris::json
