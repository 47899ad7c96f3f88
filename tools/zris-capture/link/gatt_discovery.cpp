/*
 * Finds which ATT handles carry the insole's data by reading the discovery responses the insole
 * sends: Read By Type responses give the value handles of characteristic declarations whose
 * 128-bit UUID matches TX or RX, and Find Information responses give CCCD handles and TX or RX
 * handles. The handles are kept per connection in a table with a size limit, where the connection
 * touched least recently makes room for a new one. role_of then uses these lists to sort each
 * handle's value. Where no CCCDs were found, it falls back to the shape of the write.
 */
#include "link/gatt_discovery.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/byte_order.h"
#include "link/least_recent_table.h"
#include "protocol/gatt_uuids.h"

namespace zris::capture {

namespace {

constexpr uint8_t ATT_FIND_INFORMATION_RESPONSE = 0x05;
constexpr uint8_t ATT_READ_BY_TYPE_RESPONSE = 0x09;
constexpr uint16_t CCCD_UUID = 0x2902;
constexpr size_t HANDLE_LEN = 2, UUID16_LEN = 2, UUID128_LEN = 16;
constexpr uint8_t FORMAT_UUID16 = 1, FORMAT_UUID128 = 2;
// A characteristic declaration: properties, value handle, then the UUID.
constexpr size_t DECLARATION_VALUE_HANDLE = 1, DECLARATION_UUID = 3;

using Uuid128 = std::array<uint8_t, UUID128_LEN>;

// Takes one hex digit in either case; '0' to '9' and 'a' to 'f' map to 0 to 15. Other characters
// are not checked.
int hex_digit(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The UUID as ATT carries it: its 16 bytes least significant first.
Uuid128 uuid_on_the_air(std::string_view text) {
    // Reads hex pairs from the text, skips dashes, and fills the array from its last byte
    // backwards. The first pair in the text becomes bytes[15] and the last becomes bytes[0]. Text
    // with fewer than 32 digits leaves the low bytes zero.
    Uuid128 bytes{};
    size_t filled = 0;
    for (size_t i = 0; i + 1 < text.size() && filled < bytes.size(); ++i) {
        if (text[i] == '-') continue;
        bytes[bytes.size() - 1 - filled++] = static_cast<uint8_t>(hex_digit(text[i]) << 4 | hex_digit(text[i + 1]));
        ++i;
    }
    return bytes;
}

bool is_insole_characteristic(std::span<const uint8_t> uuid) {
    // Both UUIDs are converted on the first call only and kept. A span of any length other than 16
    // never matches.
    static const Uuid128 tx = uuid_on_the_air(INSOLE_TX_UUID), rx = uuid_on_the_air(INSOLE_RX_UUID);
    return std::equal(uuid.begin(), uuid.end(), tx.begin(), tx.end()) ||
           std::equal(uuid.begin(), uuid.end(), rx.begin(), rx.end());
}

// A handle seen again is not added twice. Once `max` handles are held, later ones are dropped
// without notice, so the earliest discovered handles are the ones kept.
void add_bounded(std::vector<uint16_t>& handles, uint16_t handle, size_t max) {
    if (handles.size() < max && std::find(handles.begin(), handles.end(), handle) == handles.end()) handles.push_back(handle);
}

bool contains(const std::vector<uint16_t>& handles, uint16_t handle) {
    return std::find(handles.begin(), handles.end(), handle) != handles.end();
}

// Without a discovery of its descriptors, a CCCD write is known by its shape: a write request of
// two bytes that enable notifications, indications, both or neither.
bool looks_like_cccd_write(const AttValue& value) {
    return value.opcode == ATT_WRITE_REQUEST && value.value.size() == 2 && load_le16(value.value.data()) <= 3;
}

}  // namespace

void GattDiscovery::on_att_pdu(const LinkPlace& place, std::span<const uint8_t> pdu) {
    // The insole is the server; a host that serves its own database is discovered the other way.
    if (place.direction != Direction::InsoleToHost || pdu.empty()) return;
    // The body passed on starts after the opcode.
    if (pdu[0] == ATT_READ_BY_TYPE_RESPONSE) read_by_type_response(place, pdu.subspan(1));
    if (pdu[0] == ATT_FIND_INFORMATION_RESPONSE) find_information_response(place, pdu.subspan(1));
}

void GattDiscovery::read_by_type_response(const LinkPlace& place, std::span<const uint8_t> body) {
    // 2 + 3 + 16 = 21: the attribute handle, then a declaration value of properties (1), value
    // handle (2) and a 128-bit UUID. Entries with a 16-bit UUID are 7 bytes long, so the length
    // check rejects them.
    constexpr size_t DECLARATION_LEN = HANDLE_LEN + DECLARATION_UUID + UUID128_LEN;
    // Only characteristic declarations with a 128-bit UUID can name TX or RX.
    if (body.empty() || body[0] != DECLARATION_LEN) return;
    // Steps 21 bytes at a time; a trailing partial entry is ignored. The value handle is taken
    // from inside the declaration, not from the declaration's own attribute handle.
    for (auto entries = body.subspan(1); entries.size() >= DECLARATION_LEN; entries = entries.subspan(DECLARATION_LEN)) {
        auto declaration = entries.subspan(HANDLE_LEN, DECLARATION_LEN - HANDLE_LEN);
        if (!is_insole_characteristic(declaration.subspan(DECLARATION_UUID))) continue;
        add_bounded(handles_of(place).insole, load_le16(declaration.data() + DECLARATION_VALUE_HANDLE), MAX_INSOLE_HANDLES);
    }
}

void GattDiscovery::find_information_response(const LinkPlace& place, std::span<const uint8_t> body) {
    if (body.empty() || (body[0] != FORMAT_UUID16 && body[0] != FORMAT_UUID128)) return;
    // Format 1 gives 4-byte entries (handle and 16-bit UUID), format 2 gives 18-byte entries.
    size_t uuid_len = body[0] == FORMAT_UUID16 ? UUID16_LEN : UUID128_LEN;
    for (auto entries = body.subspan(1); entries.size() >= HANDLE_LEN + uuid_len; entries = entries.subspan(HANDLE_LEN + uuid_len)) {
        uint16_t handle = load_le16(entries.data());
        auto uuid = entries.subspan(HANDLE_LEN, uuid_len);
        if (uuid_len == UUID16_LEN && load_le16(uuid.data()) == CCCD_UUID) {
            add_bounded(handles_of(place).cccds, handle, MAX_CCCDS);
        } else if (uuid_len == UUID128_LEN && is_insole_characteristic(uuid)) {
            add_bounded(handles_of(place).insole, handle, MAX_INSOLE_HANDLES);
        }
    }
}

// Called only when a handle matches, so a connection gets an entry only once it has something to
// store. Each call raises the response count and marks the entry with it. When an entry is removed
// to make room, nothing else needs to be told.
GattDiscovery::Handles& GattDiscovery::handles_of(const LinkPlace& place) {
    return touch_entry(connections_, place.connection_key(), MAX_CONNECTIONS, ++responses_seen_,
                       [](const auto&, const auto&) {})
        ->second;
}

// A const lookup that does not mark the entry, so values alone do not keep a connection from being
// removed.
HandleRole GattDiscovery::role_of(const AttValue& value) const {
    auto found = connections_.find(value.place.connection_key());
    const Handles* known = found == connections_.end() ? nullptr : &found->second;
    if (known != nullptr && contains(known->insole, value.handle)) return HandleRole::InsoleData;
    bool write = value.place.direction == Direction::HostToInsole &&
                 (value.opcode == ATT_WRITE_REQUEST || value.opcode == ATT_WRITE_COMMAND);
    // Once any CCCD has been discovered, only writes to those handles count as subscriptions. For
    // example, with CCCDs {0x0012}, a write of 01 00 to 0x0010 is not a subscription; with no
    // CCCDs known, the same write counts as one by its shape.
    if (known != nullptr && !known->cccds.empty()) {
        if (write && contains(known->cccds, value.handle)) return HandleRole::Subscription;
    } else if (write && looks_like_cccd_write(value)) {
        return HandleRole::Subscription;
    }
    // Another handle is called Other only after TX or RX has been found on this connection; until
    // then the frames it carries decide.
    return known != nullptr && !known->insole.empty() ? HandleRole::Other : HandleRole::Undecided;
}

}  // namespace zris::capture
