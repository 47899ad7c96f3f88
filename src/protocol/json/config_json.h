#pragma once
// JSON fields of the configuration messages that requests and responses share, for every renderer
// of a message that carries them.

#include "protocol/insole_resp.h"
#include "protocol/json/proto_json_writer.h"

namespace zris::json {

void write_fields(ProtoJsonWriter& writer, const SensorConfig& config);
void write_fields(ProtoJsonWriter& writer, const FactoryConfig& config);

}  // namespace zris::json
