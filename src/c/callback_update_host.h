#pragma once
// Firmware updates reach a C (or Python) host through two callback slots: BLE write for the
// commands, DFU progress for the reports.

#include "dfu/firmware_update.h"

namespace zris::c {

// Process-wide; lives until the process ends.
UpdateHost& callback_update_host();

}  // namespace zris::c
