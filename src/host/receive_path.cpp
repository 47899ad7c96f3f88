#include "host/receive_path.h"

#include <pthread.h>

#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "common/logging.h"
#include "common/utf8.h"
#include "host/device_id_copy.h"
#include "host/device_streams.h"
#include "host/dispatch.h"
#include "host/log_target.h"
#include "protocol/insole_resp.h"
#include "protocol/parser/parse_chunk.h"

namespace zris::host {

namespace {

using logging::Level;

void release_thread_chunk(void* chunk) { delete static_cast<ParsedChunk*>(chunk); }

// Made once; empty when the system has no key left, and then every call makes its own chunk.
std::optional<pthread_key_t> thread_chunk_key() {
    static const std::optional<pthread_key_t> key = []() -> std::optional<pthread_key_t> {
        pthread_key_t created;
        if (pthread_key_create(&created, release_thread_chunk) != 0) return std::nullopt;
        return created;
    }();
    return key;
}

// Each thread reuses one ParsedChunk, so steady-state receiving allocates nothing. A callback that
// feeds data on the same thread gets a fresh one: the outer call is still reading its own. Taken
// before the stream lock, so that the lock is never held across its allocation.
// The thread's chunk sits behind a plain pointer and is released at thread exit through a key: a
// thread_local with a destructor would make the C library register it on the thread's first call,
// and the C library aborts the process when that registration finds no memory.
class ScratchChunk {
public:
    ScratchChunk() {
        if (!in_use_ && (reused_ != nullptr || adopt_thread_chunk())) {
            in_use_ = true;
            chunk_ = reused_;
        } else {
            nested_ = std::make_unique<ParsedChunk>();
            chunk_ = nested_.get();
        }
    }
    ~ScratchChunk() {
        if (chunk_ != reused_) return;
        in_use_ = false;
        // A burst of garbage makes many events; do not keep that much memory per thread.
        if (reused_->events.capacity() > KEPT_EVENT_CAPACITY) reused_->events = {};
    }
    ScratchChunk(const ScratchChunk&) = delete;
    ScratchChunk& operator=(const ScratchChunk&) = delete;

    ParsedChunk& get() { return *chunk_; }

private:
    // Gives this thread its reused chunk; false when it cannot be released at thread exit.
    static bool adopt_thread_chunk() {
        auto key = thread_chunk_key();
        if (!key) return false;
        auto chunk = std::make_unique<ParsedChunk>();
        if (pthread_setspecific(*key, chunk.get()) != 0) return false;
        reused_ = chunk.release();
        return true;
    }

    static constexpr size_t KEPT_EVENT_CAPACITY = 256;
    static thread_local ParsedChunk* reused_;
    static thread_local bool in_use_;
    std::unique_ptr<ParsedChunk> nested_;
    ParsedChunk* chunk_ = nullptr;
};

thread_local ParsedChunk* ScratchChunk::reused_ = nullptr;
thread_local bool ScratchChunk::in_use_ = false;

void decode_and_dispatch(const DeviceIdCopy& device_id, std::span<const uint8_t> payload) {
    auto response = decode_insole_resp(payload);
    if (!response) {
        logging::log(Level::Error, TARGET_C, "Failed to decode InsoleResp: ", response.error().message());
        return;
    }
    dispatch_response(device_id, *response);
}

void log_dropped_bytes(std::span<const uint8_t> bytes) {
    if (!logging::enabled(Level::Debug)) return;
    for (uint8_t byte : bytes) logging::log(Level::Debug, TARGET_C, "Insole stream parser dropped byte: ", hex(byte, 2));
}

// Runs with no kit lock held; kept out of line so that a call with no event stays lean. The
// parser's CRC lines come first, as when the parser logged them itself, then each event in
// stream order.
[[gnu::noinline]] void handle_events(std::string_view device_id, const ParsedChunk& parsed) {
    for (const ParserEvent& event : parsed.events) {
        if (auto* mismatch = std::get_if<ParserEvent::CrcMismatch>(&event.value)) log_crc_mismatch(*mismatch);
    }
    std::optional<DeviceIdCopy> id_copy;  // made once, for the first message to dispatch
    auto dispatch_payload = [&](std::span<const uint8_t> payload) {
        if (!id_copy) id_copy.emplace(device_id);
        decode_and_dispatch(*id_copy, payload);
    };
    for (const ParserEvent& event : parsed.events) {
        if (auto* frame = std::get_if<ParserEvent::Frame>(&event.value)) {
            dispatch_payload(frame->payload);
        } else if (auto* mismatch = std::get_if<ParserEvent::CrcMismatch>(&event.value)) {
            // No strict mode here: the mismatch is logged and the contents are still used.
            dispatch_payload(mismatch->payload);
        } else if (auto* dropped = std::get_if<ParserEvent::DroppedBytes>(&event.value)) {
            log_dropped_bytes(dropped->bytes);
        } else if (auto* overflow = std::get_if<ParserEvent::BufferOverflow>(&event.value)) {
            logging::log(Level::Warn, TARGET_C, "Insole stream parser buffer overflow (max_len: ", overflow->max_len,
                         ", buffer_len: ", overflow->buffer_len, ", incoming_len: ", overflow->incoming_len,
                         "). Dropping oldest data.");
        }
    }
}

}  // namespace

Status receive_beyond_pending_frame(std::string_view device_id, std::span<const uint8_t> chunk) {
    if (!is_valid_utf8(device_id)) return Status::InvalidDeviceId;
    try {
        ScratchChunk scratch;
        if (parse_device_chunk(device_id, chunk, scratch.get())) handle_events(device_id, scratch.get());
    } catch (const std::exception&) {
        // Out of memory: the notification is lost, the host is not disturbed.
    }
    return Status::Ok;
}

void disconnect(std::string_view device_id) { discard_device_stream(device_id); }

}  // namespace zris::host
