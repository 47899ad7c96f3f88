/*
 * Turns a DecodeError into readable text. description picks a fixed phrase for each kind, filling
 * in the stored key or wire-type value where one applies. message prefixes that phrase with each
 * recorded context entry, innermost first, each followed by a colon.
 */
#include "protocol/decode_error.h"

#include "common/text.h"

namespace zris {

namespace {

const char* wire_type_name(WireType wire_type) {
    switch (wire_type) {
        case WireType::Varint: return "Varint";
        case WireType::SixtyFourBit: return "SixtyFourBit";
        case WireType::LengthDelimited: return "LengthDelimited";
        case WireType::StartGroup: return "StartGroup";
        case WireType::EndGroup: return "EndGroup";
        case WireType::ThirtyTwoBit: return "ThirtyTwoBit";
    }
    // Reached only for a WireType value outside the six named enumerators, since the switch
    // returns for each of them.
    return "?";
}

}  // namespace

std::string DecodeError::description() const {
    switch (kind_) {
        case Kind::InvalidVarint: return "invalid varint";
        case Kind::InvalidKey: return concat("invalid key value: ", value_);
        case Kind::InvalidWireTypeValue: return concat("invalid wire type value: ", value_);
        case Kind::InvalidTag: return "invalid tag value: 0";
        case Kind::UnexpectedWireType:
            return concat("invalid wire type: ", wire_type_name(actual_), " (expected ", wire_type_name(expected_), ")");
        case Kind::BufferUnderflow: return "buffer underflow";
        case Kind::DelimitedLengthExceeded: return "delimited length exceeded";
        case Kind::InvalidUtf8: return "invalid string value: data is not UTF-8 encoded";
        case Kind::RecursionLimit: return "recursion limit reached";
        case Kind::UnexpectedEndGroup: return "unexpected end group tag";
    }
    return "";
}

std::string DecodeError::message() const {
    std::string text = "failed to decode Protobuf message: ";
    // With no context, the fixed prefix is followed directly by the description.
    for (const char* field : context_) text += concat(field, ": ");
    return text + description();
}

}  // namespace zris
