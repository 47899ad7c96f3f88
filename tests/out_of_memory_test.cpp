// The C face under an allocator that fails on demand. Every operator new of this program (and,
// outside sanitizer builds, which own malloc, every malloc and calloc) passes a counter; armed, it
// fails the N-th allocation from then on, either that one only or that one and all after it. Each
// operation is first run with the counter only counting, then once per allocation with that
// allocation failing: it must end in its documented failure, never terminate the process, and leave
// the kit working. Thread creation can be refused too.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "common/logging.h"
#include "common/timing.h"
#include "protocol/insole_resp.h"
#include "protocol/json/json_texts.h"
#include "protocol/parser/stream_parser.h"
#include "ro_zirazi_dor.h"
#include "test_frames.h"

namespace {

enum class Failing { Once, FromThenOn };
enum class Counted { CallingThread, AllThreads };

std::atomic<bool> g_armed{false};
std::atomic<bool> g_all_threads{false};
std::atomic<long> g_seen{0};
std::atomic<long> g_failing_index{0};  // 0 counts without failing
std::atomic<bool> g_failing_from_then_on{false};
std::atomic<bool> g_refuse_threads{false};
thread_local bool t_arming_thread = false;

bool allocation_fails() noexcept {
    if (!g_armed.load(std::memory_order_acquire)) return false;
    if (!t_arming_thread && !g_all_threads.load(std::memory_order_relaxed)) return false;
    long seen = g_seen.fetch_add(1, std::memory_order_relaxed) + 1;
    long failing = g_failing_index.load(std::memory_order_relaxed);
    if (failing == 0) return false;
    return g_failing_from_then_on.load(std::memory_order_relaxed) ? seen >= failing : seen == failing;
}

// Arms the counter for its lifetime.
class FailingAllocations {
public:
    explicit FailingAllocations(long failing_index, Failing mode = Failing::Once,
                                Counted counted = Counted::CallingThread) {
        g_seen = 0;
        g_failing_index = failing_index;
        g_failing_from_then_on = mode == Failing::FromThenOn;
        g_all_threads = counted == Counted::AllThreads;
        t_arming_thread = true;
        g_armed.store(true, std::memory_order_release);
    }
    ~FailingAllocations() {
        g_armed.store(false, std::memory_order_release);
        t_arming_thread = false;
    }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

    long seen() const { return g_seen.load(); }
};

long allocations_of(const std::function<void()>& operation) {
    FailingAllocations counting(0);
    operation();
    return counting.seen();
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool MALLOC_CAN_FAIL = false;
void* plain_malloc(size_t size) { return std::malloc(size); }
#else
constexpr bool MALLOC_CAN_FAIL = true;
}  // namespace
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
namespace {
// A failing malloc sets errno as the real one does; the C library relies on it.
void* refused() {
    errno = ENOMEM;
    return nullptr;
}
}  // namespace
extern "C" void* malloc(size_t size) { return allocation_fails() ? refused() : __libc_malloc(size); }
extern "C" void* calloc(size_t count, size_t size) {
    return allocation_fails() ? refused() : __libc_calloc(count, size);
}
namespace {
void* plain_malloc(size_t size) { return __libc_malloc(size); }
#endif

void* counted_new(size_t size) {
    if (allocation_fails()) throw std::bad_alloc();
    if (void* block = plain_malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

void* counted_new_nothrow(size_t size) noexcept {
    if (allocation_fails()) return nullptr;
    return plain_malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(size_t size) { return counted_new(size); }
void* operator new[](size_t size) { return counted_new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return counted_new_nothrow(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return counted_new_nothrow(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }

// The thread library's pthread_create, looked up once before any test runs (the lookup allocates).
using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
const PthreadCreate REAL_PTHREAD_CREATE = reinterpret_cast<PthreadCreate>(dlsym(RTLD_NEXT, "pthread_create"));

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
    if (g_refuse_threads.load()) return EAGAIN;
    return REAL_PTHREAD_CREATE(thread, attributes, start, argument);
}

namespace {

using namespace zris;
using namespace zris::testing;
using namespace std::chrono_literals;

constexpr Failing BOTH_MODES[] = {Failing::Once, Failing::FromThenOn};

const char* name_of(Failing mode) { return mode == Failing::Once ? "once" : "from then on"; }

// ---- Request builders ----

TEST(OutOfMemory, EveryBuilderAllocationGivesTheEmptyResult) {
    struct Builder {
        const char* name;
        std::function<ZrisBytes()> build;
    };
    const Builder builders[] = {
        {"battery", [] { return zris_build_battery_request(1); }},
        {"start stream", [] { return zris_build_start_sensor_stream_request_with_dest(2, 3); }},
        {"enable stream", [] { return zris_build_enable_sensor_stream_request(3, 50); }},
        {"custom config", [] { return zris_build_sensor_stream_config_request(4, 2, 100, 1, 0, 2, 1, 0, 1, 1, 1); }},
    };
    for (const Builder& builder : builders) {
        long allocations = allocations_of([&] { zris_free_bytes(builder.build()); });
        ASSERT_GE(allocations, MALLOC_CAN_FAIL ? 3 : 2) << builder.name;  // envelope, frame, the caller's copy
        for (Failing mode : BOTH_MODES) {
            for (long failing = 1; failing <= allocations; ++failing) {
                ZrisBytes bytes;
                {
                    FailingAllocations fail(failing, mode);
                    bytes = builder.build();
                }
                EXPECT_EQ(bytes.data, nullptr) << builder.name << ", allocation " << failing << " " << name_of(mode);
                EXPECT_EQ(bytes.len, 0u);
                zris_free_bytes(bytes);
            }
        }
        ZrisBytes built = builder.build();
        EXPECT_NE(built.data, nullptr) << builder.name;
        zris_free_bytes(built);
    }
}

// ---- Logging set-up ----

TEST(OutOfMemory, LoggingSetUpSurvivesEveryAllocationAndStillInstallsLater) {
    ::testing::internal::CaptureStdout();
    for (Failing mode : BOTH_MODES) {
        // The first successful call installs the logger; later calls allocate only their lines.
        for (long failing = 1;; ++failing) {
            FailingAllocations fail(failing, mode);
            zris_initialize_logging(3);
            if (fail.seen() < failing) break;
        }
    }
    ::testing::internal::GetCapturedStdout();

    ::testing::internal::CaptureStdout();
    zris_initialize_logging(4);
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("[Rust][INFO][c] Console logging initialized with level: Debug\n"), std::string::npos)
        << printed;
    logging::set_threshold(logging::Level::Off);
}

// ---- Receive path ----

struct Deliveries {
    std::atomic<int> pressure{0}, shear{0}, imu{0}, battery{0}, device_info{0}, device_event{0};
    void clear() {
        for (auto* count : {&pressure, &shear, &imu, &battery, &device_info, &device_event}) count->store(0);
    }
    bool none_twice() const {
        for (auto* count : {&pressure, &shear, &imu, &battery, &device_info, &device_event}) {
            if (count->load() > 1) return false;
        }
        return true;
    }
    bool all_once() const {
        for (auto* count : {&pressure, &shear, &imu, &battery, &device_info, &device_event}) {
            if (count->load() != 1) return false;
        }
        return true;
    }
};
Deliveries g_deliveries;

void set_counting_callbacks() {
    zris_set_pressure_callback([](const char*, const PressureSample*) { ++g_deliveries.pressure; });
    zris_set_shear_callback([](const char*, const ShearSample*) { ++g_deliveries.shear; });
    zris_set_imu_callback([](const char*, const ImuSample*) { ++g_deliveries.imu; });
    zris_set_battery_callback([](const char*, const BatterySample*) { ++g_deliveries.battery; });
    zris_set_device_info_callback([](const char*, const DeviceInfoRecord*) { ++g_deliveries.device_info; });
    zris_set_device_event_callback([](const char*, const DeviceEventSample*) { ++g_deliveries.device_event; });
}

// Garbage, a sensor sample, device information and an event: every kind of event and callback,
// and (with logging at Trace) every kind of log line of the receive path.
std::vector<uint8_t> busy_notification() {
    InsoleResp info;
    info.device_info = DeviceInfo{DeviceId::DEVICE_LEFT, "SN-0001", 7, "Insole", "1.0.0", "B", "abc123", "AA:BB"};
    InsoleResp event;
    event.device_event = DeviceEvent{1234, DeviceEventType::EVENT_WEAR_ON};
    return joined({{0x00, 0xFF}, frame_of(sensor_message(10)), frame_of(info), frame_of(event)});
}

TEST(OutOfMemory, ReceiveCallLosesAtMostItsNotificationAndTheDeviceStillWorks) {
    const char* id = "oom-receiver";
    const std::vector<uint8_t> notification = busy_notification();
    set_counting_callbacks();
    ::testing::internal::CaptureStdout();
    logging::set_threshold(logging::Level::Trace);
    auto receive_afresh = [&] {
        zris_on_device_disconnected(id);
        zris_did_receive_data(id, notification.data(), notification.size());
    };
    long allocations = allocations_of(receive_afresh);
    std::vector<std::string> faults;
    for (Failing mode : BOTH_MODES) {
        for (long failing = 1; failing <= allocations; ++failing) {
            g_deliveries.clear();
            {
                FailingAllocations fail(failing, mode);
                receive_afresh();
            }
            bool delivered_twice = !g_deliveries.none_twice();
            g_deliveries.clear();
            receive_afresh();  // would hang on a lock left held, or miss frames of a broken buffer
            if (delivered_twice || !g_deliveries.all_once()) {
                faults.push_back(std::to_string(failing) + " " + name_of(mode));
            }
        }
    }
    logging::set_threshold(logging::Level::Off);
    ::testing::internal::GetCapturedStdout();
    EXPECT_GT(allocations, 2);
    EXPECT_TRUE(faults.empty()) << "failing allocations: " << ::testing::PrintToString(faults);
}

// ---- JSON texts and the StreamParser ----

std::vector<std::string> texts_of(const json::JsonTexts& texts) {
    std::vector<std::string> out;
    for (size_t i = 0; i < texts.size(); ++i) out.emplace_back(texts[i]);
    return out;
}

TEST(OutOfMemory, TextCutShortLeavesNothingBehind) {
    InsoleResp small;
    small.msg_id = 1;
    const InsoleResp big = sensor_message(7);  // long enough to grow the string while it is written
    json::JsonTexts reference;
    ASSERT_TRUE(reference.append(small));
    ASSERT_TRUE(reference.append(big));
    const std::vector<std::string> expected = texts_of(reference);

    long allocations = allocations_of([&] {
        json::JsonTexts texts;
        (void)texts.append(small);
        (void)texts.append(big);
    });
    for (Failing mode : BOTH_MODES) {
        for (long failing = 1; failing <= allocations; ++failing) {
            json::JsonTexts texts;
            {
                FailingAllocations fail(failing, mode);
                try {
                    (void)texts.append(small);
                    (void)texts.append(big);
                } catch (const std::bad_alloc&) {
                }
            }
            // Whatever was cut short is gone: the texts still there are whole, and the next ones too.
            size_t kept = texts.size();
            if (kept < 1) {
                ASSERT_TRUE(texts.append(small));
            }
            if (kept < 2) {
                ASSERT_TRUE(texts.append(big));
            }
            EXPECT_EQ(texts_of(texts), expected) << "allocation " << failing << " " << name_of(mode);
        }
    }
}

TEST(OutOfMemory, StreamParserCountsEachFrameOnceWhereverMemoryRunsOut) {
    InsoleResp answer;
    answer.msg_id = 3;
    const std::vector<uint8_t> chunk = joined({frame_of(sensor_message(1)), frame_of(sensor_message(2))});
    const std::vector<uint8_t> last = frame_of(answer);
    long allocations = allocations_of([&] { StreamParser(false, true).push(chunk); });
    for (Failing mode : BOTH_MODES) {
        for (long failing = 1; failing <= allocations; ++failing) {
            StreamParser parser(false, true);
            {
                FailingAllocations fail(failing, mode);
                try {
                    parser.push(chunk);
                } catch (const std::bad_alloc&) {
                }
            }
            StreamParser::Pushed pushed = parser.push(last);
            EXPECT_LE(parser.stats().frames_received, 3u) << "allocation " << failing << " " << name_of(mode);
            ASSERT_GE(pushed.texts.size(), 1u);
            EXPECT_EQ(pushed.texts[pushed.texts.size() - 1], R"({"msgId":3})");
        }
    }
}

// ---- Firmware updates and their simulator ----

// The final report of each update, kept without allocating.
struct FinalReports {
    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;
    int32_t last_state = -1;
    char last_message[128] = {};

    bool wait_for_count(int wanted) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, 5s, [&] { return count >= wanted; });
    }
};
// Never destroyed: detached update threads may still report while the process exits.
FinalReports& g_finals = *new FinalReports;

void on_progress(const char*, const DfuProgress* progress) {
    if (progress->state < ZRIS_DFU_COMPLETED) return;
    {
        std::lock_guard lock(g_finals.mutex);
        ++g_finals.count;
        g_finals.last_state = progress->state;
        std::strncpy(g_finals.last_message, progress->message, sizeof g_finals.last_message - 1);
    }
    g_finals.arrived.notify_all();
}

class UpdateUnderPressure : public ::testing::Test {
protected:
    void SetUp() override {
        timing::set_scale_for_testing(0.01);
        zris_set_dfu_progress_callback(on_progress);
        zris_set_ble_write_callback(nullptr);  // every update then ends right after its handshake
    }
    void TearDown() override { zris_set_dfu_progress_callback(nullptr); }

    static constexpr uint8_t IMAGE[1000] = {};
};

TEST_F(UpdateUnderPressure, EveryStartAllocationEndsInOneFinalReport) {
    const char* id = "oom-update";
    long allocations = allocations_of([&] { zris_start_dfu(id, IMAGE, sizeof IMAGE); });
    int finals = 0;
    ASSERT_TRUE(g_finals.wait_for_count(++finals));
    for (Failing mode : BOTH_MODES) {
        for (long failing = 1; failing <= allocations; ++failing) {
            int32_t status;
            {
                FailingAllocations fail(failing, mode);
                status = zris_start_dfu(id, IMAGE, sizeof IMAGE);
            }
            EXPECT_EQ(status, ZRIS_OK);
            ASSERT_TRUE(g_finals.wait_for_count(++finals)) << "allocation " << failing << " " << name_of(mode);
            std::lock_guard lock(g_finals.mutex);
            EXPECT_EQ(g_finals.count, finals) << "more than one final report";
            EXPECT_EQ(g_finals.last_state, ZRIS_DFU_FAILED);
        }
    }
}

std::vector<uint8_t> ota_answer(OtaState state, uint32_t offset) {
    InsoleResp answer;
    answer.ota_resp = OtaResp{state, offset, OtaResult::OTA_RESULT_OK};
    return frame_of(answer);
}

// The insole of a 1000-byte update, answering one notification per command written: the start asks
// for offset 0, the two chunks for 512 and 1000, and the verify command is answered with the reboot.
// Its answers come from a thread of its own, as a host's BLE thread feeds notifications; that
// thread makes its first receive call before any allocation fails.
class AnsweringInsole {
public:
    static constexpr const char* DEVICE_ID = "oom-running-update";

    static AnsweringInsole& instance() {
        static AnsweringInsole* insole = new AnsweringInsole;  // never destroyed: its thread is detached
        return *insole;
    }

    void restart() {
        std::lock_guard lock(mutex_);
        written_ = answered_ = 0;
    }

    static void command_written(const char*, const uint8_t*, size_t) {
        AnsweringInsole& insole = instance();
        {
            std::lock_guard lock(insole.mutex_);
            ++insole.written_;
        }
        insole.written_cv_.notify_one();
    }

private:
    AnsweringInsole()
        : answers_{ota_answer(OtaState::DOWNLOADING, 0), ota_answer(OtaState::DOWNLOADING, 512),
                   ota_answer(OtaState::DOWNLOADING, 1000), ota_answer(OtaState::REBOOTING, 1000)} {
        std::thread([this] { answer_forever(); }).detach();
        std::unique_lock lock(mutex_);
        written_cv_.wait(lock, [&] { return warmed_up_; });
    }

    void answer_forever() {
        zris_did_receive_data(DEVICE_ID, nullptr, 0);
        {
            std::lock_guard lock(mutex_);
            warmed_up_ = true;
        }
        written_cv_.notify_all();
        for (;;) {
            size_t command;
            {
                std::unique_lock lock(mutex_);
                written_cv_.wait(lock, [&] { return answered_ < written_; });
                command = answered_++;
            }
            if (command < answers_.size()) {
                zris_did_receive_data(DEVICE_ID, answers_[command].data(), answers_[command].size());
            }
        }
    }

    const std::vector<std::vector<uint8_t>> answers_;
    std::mutex mutex_;
    std::condition_variable written_cv_;
    bool warmed_up_ = false;
    size_t written_ = 0;
    size_t answered_ = 0;
};

TEST_F(UpdateUnderPressure, RunningUpdateEndsInOneFinalReportWhereverMemoryRunsOut) {
    const char* id = AnsweringInsole::DEVICE_ID;
    AnsweringInsole& insole = AnsweringInsole::instance();
    zris_set_ble_write_callback(AnsweringInsole::command_written);
    int finals;
    {
        std::lock_guard lock(g_finals.mutex);
        finals = g_finals.count;
    }
    // Counted on every thread: the caller's, the update's, and the receive calls it triggers.
    for (Failing mode : BOTH_MODES) {
        for (long failing = 1;; ++failing) {
            zris_on_device_disconnected(id);
            insole.restart();
            long seen;
            {
                FailingAllocations fail(failing, mode, Counted::AllThreads);
                ASSERT_EQ(zris_start_dfu(id, IMAGE, sizeof IMAGE), ZRIS_OK);
                ASSERT_TRUE(g_finals.wait_for_count(++finals)) << "allocation " << failing << " " << name_of(mode);
                seen = fail.seen();
            }
            std::lock_guard lock(g_finals.mutex);
            ASSERT_EQ(g_finals.count, finals) << "more than one final report";
            if (seen < failing) {  // nothing failed: the whole update went through
                EXPECT_EQ(g_finals.last_state, ZRIS_DFU_COMPLETED) << g_finals.last_message;
                break;
            }
            EXPECT_TRUE(g_finals.last_state == ZRIS_DFU_FAILED || g_finals.last_state == ZRIS_DFU_COMPLETED)
                << "allocation " << failing << " " << name_of(mode) << ": " << g_finals.last_message;
        }
    }
    zris_set_ble_write_callback(nullptr);
}

TEST_F(UpdateUnderPressure, RefusedThreadIsReportedAsAFailedStart) {
    int32_t status;
    int finals;
    {
        std::lock_guard lock(g_finals.mutex);
        finals = g_finals.count;
    }
    g_refuse_threads = true;
    status = zris_start_dfu("no-thread", IMAGE, sizeof IMAGE);
    g_refuse_threads = false;
    EXPECT_EQ(status, ZRIS_OK);
    ASSERT_TRUE(g_finals.wait_for_count(finals + 1));
    EXPECT_EQ(g_finals.last_state, ZRIS_DFU_FAILED);
    EXPECT_STREQ(g_finals.last_message, "Failed to start DFU thread: Resource temporarily unavailable");
}

TEST_F(UpdateUnderPressure, MockUpdateStartSurvivesEveryAllocationAndARefusedThread) {
    const char* id = "oom-mock";
    long allocations = allocations_of([&] { zris_start_mock_dfu(id); });
    for (Failing mode : BOTH_MODES) {
        for (long failing = 1; failing <= allocations; ++failing) {
            FailingAllocations fail(failing, mode);
            EXPECT_EQ(zris_start_mock_dfu(id), ZRIS_OK);
        }
    }
    g_refuse_threads = true;
    int32_t status = zris_start_mock_dfu(id);
    zris_start_mock_stream(id);
    g_refuse_threads = false;
    EXPECT_EQ(status, ZRIS_OK);
    zris_stop_mock_stream();
}

// ---- A process whose memory is gone before its first call ----

// Process-wide state is made on first use, so a fresh process shows whether making it can throw.
// Runs in a child process and exits with the number of the first broken promise (0: none).
[[noreturn]] void use_every_export_first_with_no_memory() {
    const std::vector<uint8_t> sample = frame_of(sensor_message(1));
    static std::atomic<int> pressure_samples{0};
    static const uint8_t image[16] = {};
    {
        FailingAllocations fail(1, Failing::FromThenOn);
        zris_set_pressure_callback([](const char*, const PressureSample*) { ++pressure_samples; });
        zris_set_dfu_progress_callback(on_progress);
        zris_initialize_logging(3);
        zris_on_device_disconnected("fresh");
        zris_did_receive_data("fresh", sample.data(), sample.size());  // lost, and the buffer stays empty
        zris_start_mock_stream("fresh");
        zris_stop_mock_stream();
        if (zris_build_battery_request(1).data != nullptr) std::exit(1);
        DeviceInfoRecord* info = zris_get_device_info("fresh");  // made with malloc alone
        if (MALLOC_CAN_FAIL && info != nullptr) std::exit(2);
        zris_free_device_info(info);
        if (zris_abort_dfu("fresh") != ZRIS_OK) std::exit(3);
        if (zris_start_mock_dfu("fresh") != ZRIS_OK) std::exit(4);
        if (zris_start_dfu("fresh", image, sizeof image) != ZRIS_OK) std::exit(5);
        int32_t resistances[ZRIS_PRESSURE_CHANNELS] = {};
        double loads[ZRIS_PRESSURE_CHANNELS];
        ShearForce forces[ZRIS_SHEAR_CHANNELS];
        if (zris_calibrate_pressure(resistances, ZRIS_PRESSURE_CHANNELS, 2, loads, ZRIS_PRESSURE_CHANNELS) != ZRIS_OK ||
            zris_derive_shear(resistances, ZRIS_PRESSURE_CHANNELS, 3, forces, ZRIS_SHEAR_CHANNELS) != ZRIS_OK) {
            std::exit(8);
        }
        // The update could not start; the report of that is made without memory.
        if (g_finals.count != 1 || g_finals.last_state != ZRIS_DFU_FAILED) std::exit(6);
    }
    logging::set_threshold(logging::Level::Off);
    // A new thread's first frame needs its reused parse result just when memory is gone again;
    // the frame's head is buffered first, so only its last byte arrives with no memory left.
    const size_t head = sample.size() - 1;
    zris_did_receive_data("fresh", sample.data(), head);
    std::thread([&] {
        FailingAllocations fail(1, Failing::FromThenOn);
        zris_did_receive_data("fresh", sample.data() + head, 1);
    }).join();
    if (pressure_samples != 0) std::exit(9);
    zris_did_receive_data("fresh", sample.data() + head, 1);
    if (pressure_samples != 1) std::exit(7);  // the callback set with no memory left is in place
    std::exit(0);
}

TEST(OutOfMemoryFirstUse, ExportsSurviveAFreshProcessWithNoMemoryLeft) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child starts afresh instead of forking this process
    EXPECT_EXIT(use_every_export_first_with_no_memory(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
