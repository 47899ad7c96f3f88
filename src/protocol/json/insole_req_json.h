#pragma once
// The JSON text of a request, by the same rules as that of a response: the canonical proto3
// mapping, keys in bytewise order at every level, compact; bytes fields in base64.

#include <string_view>

#include "common/expected.h"
#include "common/text_buffer.h"
#include "protocol/insole_req.h"
#include "protocol/json/invalid_variant.h"

namespace zris::json {

// Appends the text to `out` and returns a view of it. An enum number without a name fails the
// whole text and leaves `out` as it was.
Expected<std::string_view, InvalidVariant> render_insole_req_json(const InsoleReq& message, TextBuffer& out);

}  // namespace zris::json
