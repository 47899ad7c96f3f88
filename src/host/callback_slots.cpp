/*
 * Hands out the single slot set shared by every setter and caller.
 */
#include "host/callback_slots.h"

#include "common/immortal.h"

namespace zris::host {

CallbackSlots& callback_slots() { return immortal<CallbackSlots>(); }

}  // namespace zris::host
