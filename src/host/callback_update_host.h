#pragma once
// Firmware updates reach their host (C or Python) through two callback slots: BLE write for the
// commands, DFU progress for the reports.

#include "dfu/firmware_update.h"

namespace zris::host {

// Process-wide; lives until the process ends.
UpdateHost& callback_update_host();

}  // namespace zris::host
