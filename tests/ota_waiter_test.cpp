/*
 * Tests OtaWaiter and ota_registry. OtaWaiter is a one-slot handoff: store leaves a response, and
 * wait takes it or times out. ota_registry maps device ids to shared waiters, and deliver reaches
 * the waiter registered for that id. Each registry test uses its own id and removes it at the end,
 * because the registry is shared by the whole process.
 */
#include "dfu/ota_waiter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace zris {
namespace {

using namespace std::chrono_literals;

// The two responses differ only in offset, so a test can tell which one a wait returned.
constexpr OtaResponse DOWNLOAD_0{1, 0, 0};
constexpr OtaResponse DOWNLOAD_512{1, 512, 0};

// Taking the response empties the slot, so a second zero-length wait finds nothing.
TEST(OtaWaiter, WaitTakesAPendingResponseAtOnceAndEmptiesTheSlot) {
    OtaWaiter waiter;
    waiter.store(DOWNLOAD_0);
    EXPECT_EQ(waiter.wait(0ns), DOWNLOAD_0);
    EXPECT_EQ(waiter.wait(0ns), std::nullopt);
}

// With nothing stored, the wait returns empty no sooner than its 20 ms limit.
TEST(OtaWaiter, WaitTimesOutOnlyAfterItsLimit) {
    OtaWaiter waiter;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(waiter.wait(20ms), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 20ms);
}

TEST(OtaWaiter, WaitReturnsAResponseStoredFromAnotherThread) {
    OtaWaiter waiter;
    std::thread device([&] { waiter.store(DOWNLOAD_512); });
    EXPECT_EQ(waiter.wait(10s), DOWNLOAD_512);
    device.join();
}

// A delivery to an unregistered id is not kept, so a waiter registered afterwards starts empty.
TEST(OtaRegistry, DeliverWithoutAnEntryIsDropped) {
    ota_registry::deliver("registry-nobody", DOWNLOAD_0);
    EXPECT_EQ(ota_registry::find("registry-nobody"), nullptr);
    auto waiter = ota_registry::register_waiter("registry-nobody");
    EXPECT_EQ(waiter->wait(0ns), std::nullopt);
    ota_registry::remove("registry-nobody");
}

// The slot holds one response, so the second delivery replaces the first.
TEST(OtaRegistry, TheLaterOfTwoDeliveriesBeforeAWaitWins) {
    auto waiter = ota_registry::register_waiter("registry-two");
    ota_registry::deliver("registry-two", DOWNLOAD_0);
    ota_registry::deliver("registry-two", DOWNLOAD_512);
    EXPECT_EQ(waiter->wait(1s), DOWNLOAD_512);
    EXPECT_EQ(waiter->wait(1ms), std::nullopt);
    ota_registry::remove("registry-two");
}

// Registering again replaces the entry, and only the newer waiter receives deliveries.
TEST(OtaRegistry, ASecondRegistrationTakesOverTheDevice) {
    auto first = ota_registry::register_waiter("registry-twice");
    auto second = ota_registry::register_waiter("registry-twice");
    EXPECT_EQ(ota_registry::find("registry-twice"), second);

    ota_registry::deliver("registry-twice", DOWNLOAD_0);
    EXPECT_EQ(first->wait(0ns), std::nullopt);
    EXPECT_EQ(second->wait(0ns), DOWNLOAD_0);

    ota_registry::remove("registry-twice");
    EXPECT_EQ(ota_registry::find("registry-twice"), nullptr);
}

// Removal compares the waiter, so an older holder cannot remove a newer registration. Once the
// entry is removed, a second removal reports false.
TEST(OtaRegistry, RemoveIfHoldsLeavesANewerWaiterAlone) {
    auto older = ota_registry::register_waiter("registry-newer");
    auto newer = ota_registry::register_waiter("registry-newer");

    EXPECT_FALSE(ota_registry::remove_if_holds("registry-newer", *older));
    EXPECT_EQ(ota_registry::find("registry-newer"), newer);

    EXPECT_TRUE(ota_registry::remove_if_holds("registry-newer", *newer));
    EXPECT_EQ(ota_registry::find("registry-newer"), nullptr);
    EXPECT_FALSE(ota_registry::remove_if_holds("registry-newer", *newer));
}

TEST(OtaRegistry, IdsAreComparedByteForByte) {
    auto waiter = ota_registry::register_waiter("registry-case");
    ota_registry::deliver("REGISTRY-CASE", DOWNLOAD_0);
    // The length 15 keeps the embedded NUL and the trailing "x", so this id matches the registered
    // one in its first 13 bytes but is longer.
    ota_registry::deliver(std::string_view("registry-case\0x", 15), DOWNLOAD_0);
    EXPECT_EQ(waiter->wait(0ns), std::nullopt);
    ota_registry::remove("registry-case");
}

}  // namespace
}  // namespace zris
