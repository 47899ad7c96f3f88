/*
 * Checks device info records as the C interface hands them out. zris_get_device_info builds a
 * placeholder record from an id alone, and host::make_device_info_record copies a DeviceInfo
 * message into a record. Each record goes back through its matching free call. A string that holds
 * a NUL byte makes the copy give no record at all.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/device_info_record.h"
#include "ro_zirazi_dor.h"

namespace zris {
namespace {

TEST(DeviceInfoRecord, PlaceholderNamesTheIdInItsSerialNumber) {
    struct Case {
        const char* id;
        const char* serial;
    };
    // The serial is the id followed by "-SERIAL", so an empty id gives "-SERIAL". The two-byte id
    // is not used as written and gives "UNKNOWN-SERIAL".
    const Case cases[] = {{"left-insole", "left-insole-SERIAL"}, {"", "-SERIAL"}, {"\xFF\xFE", "UNKNOWN-SERIAL"}};
    for (const Case& c : cases) {
        DeviceInfoRecord* info = zris_get_device_info(c.id);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->device_id, 2);
        EXPECT_EQ(info->product_id, 0u);
        EXPECT_STREQ(info->serial_number, c.serial);
        for (const char* empty : {info->model_name, info->fw_version, info->hw_version, info->git_commit, info->mac}) {
            EXPECT_STREQ(empty, "");
        }
        zris_free_device_info(info);
    }
    // A null id yields no record, and freeing null is accepted without effect.
    EXPECT_EQ(zris_get_device_info(nullptr), nullptr);
    zris_free_device_info(nullptr);
}

TEST(DeviceInfoRecord, CopiesEveryFieldOfTheMessage) {
    DeviceInfo info{DeviceId::DEVICE_RIGHT, "SN", 7, "Model", "1.0.0", "rev B", "abc123", "AA:BB:CC"};
    DeviceInfoRecord* record = host::make_device_info_record(info);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->device_id, 3);
    EXPECT_EQ(record->product_id, 7u);
    EXPECT_STREQ(record->serial_number, "SN");
    EXPECT_STREQ(record->model_name, "Model");
    EXPECT_STREQ(record->fw_version, "1.0.0");
    EXPECT_STREQ(record->hw_version, "rev B");
    EXPECT_STREQ(record->git_commit, "abc123");
    EXPECT_STREQ(record->mac, "AA:BB:CC");
    host::free_device_info_record(record);
}

// Whichever string holds the NUL, nothing is returned and nothing leaks (checked under ASan).
TEST(DeviceInfoRecord, StringWithANulByteGivesNoRecord) {
    std::string with_nul("a\0b", 3);
    // Member pointers let one loop put the NUL string into each of the six string fields in turn,
    // while every other field stays valid.
    std::string DeviceInfo::*fields[] = {&DeviceInfo::serial_number, &DeviceInfo::model_name, &DeviceInfo::fw_version,
                                         &DeviceInfo::hw_version, &DeviceInfo::git_commit, &DeviceInfo::mac};
    for (auto field : fields) {
        DeviceInfo info{DeviceId::DEVICE_LEFT, "SN", 1, "M", "F", "H", "G", "MAC"};
        info.*field = with_nul;
        EXPECT_EQ(host::make_device_info_record(info), nullptr);
    }
}

}  // namespace
}  // namespace zris
