// An update holds one copy of its image and builds one chunk frame at a time: the heap it uses
// while sending chunk 2000 of an image is what it used while sending chunk 16. This binary counts
// every live heap byte of the process, so it keeps its own, allocation-free insole.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "common/timing.h"
#include "heap_block_size.h"
#include "protocol/frame.h"
#include "protocol/insole_resp.h"
#include "ro_zirazi_dor.h"

namespace {

std::atomic<long long> g_live_bytes{0};

}  // namespace

// The replacements themselves hand malloc's blocks to free; the compiler cannot tell.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    g_live_bytes.fetch_add(static_cast<long long>(heap_block_size(block)), std::memory_order_relaxed);
    return block;
}

void operator delete(void* block) noexcept {
    if (block == nullptr) return;
    g_live_bytes.fetch_sub(static_cast<long long>(heap_block_size(block)), std::memory_order_relaxed);
    std::free(block);
}

void operator delete(void* block, size_t) noexcept { operator delete(block); }

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace zris {
namespace {

constexpr size_t IMAGE_LENGTH = 1 << 20;  // 2048 chunks
constexpr size_t CHUNK = 512;
constexpr size_t EARLY_CHUNK = 16;
constexpr size_t LATE_CHUNK = 2000;

struct Observer {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    size_t writes = 0;  // written on the update thread only
    long long live_at_early = 0;
    long long live_at_late = 0;
};

Observer& observer() {
    static Observer* instance = new Observer;
    return *instance;
}

// Asks for the image in order, chunk after chunk, then aborts.
void answer(const char* device_id, uint32_t next_offset) {
    InsoleResp message;
    message.ota_resp = next_offset < IMAGE_LENGTH ? OtaResp{OtaState::DOWNLOADING, next_offset, {}}
                                                  : OtaResp{OtaState::ABORT, 0, {}};
    std::vector<uint8_t> payload;
    encode_insole_resp(message, payload);
    std::vector<uint8_t> frame = encode_frame(payload, sender_header(DEVICE_LEFT)).value();
    zris_did_receive_data(device_id, frame.data(), frame.size());
}

void on_write(const char* device_id, const uint8_t*, size_t) {
    Observer& seen = observer();
    size_t chunk = seen.writes++;  // the first write is the start command
    if (chunk == EARLY_CHUNK) seen.live_at_early = g_live_bytes.load();
    if (chunk == LATE_CHUNK) seen.live_at_late = g_live_bytes.load();
    answer(device_id, static_cast<uint32_t>(chunk * CHUNK));
}

void on_progress(const char*, const DfuProgress* progress) {
    if (progress->state < ZRIS_DFU_COMPLETED) return;
    Observer& seen = observer();
    {
        std::lock_guard lock(seen.mutex);
        seen.done = true;
    }
    seen.ended.notify_all();
}

TEST(FirmwareUpdateMemory, TheHeapDoesNotGrowWithChunksSent) {
    timing::set_scale_for_testing(0.02);
    zris_set_ble_write_callback(&on_write);
    zris_set_dfu_progress_callback(&on_progress);
    std::vector<uint8_t> image(IMAGE_LENGTH, 0x5A);
    ASSERT_EQ(zris_start_dfu("memory", image.data(), image.size()), ZRIS_OK);

    Observer& seen = observer();
    std::unique_lock lock(seen.mutex);
    ASSERT_TRUE(seen.ended.wait_for(lock, std::chrono::seconds(120), [&] { return seen.done; }));
    EXPECT_EQ(seen.writes, IMAGE_LENGTH / CHUNK + 1);
    // The frame in flight grows by a few bytes as the varints of offset, packet index and message
    // id get longer; a kept copy of anything per chunk would add hundreds of kilobytes.
    EXPECT_NEAR(static_cast<double>(seen.live_at_late), static_cast<double>(seen.live_at_early), 64);
    std::printf("live heap while sending chunk %zu: %lld bytes, chunk %zu: %lld bytes (image %zu bytes, held twice: "
                "by the test and by the update)\n",
                EARLY_CHUNK, seen.live_at_early, LATE_CHUNK, seen.live_at_late, IMAGE_LENGTH);
}

}  // namespace
}  // namespace zris
