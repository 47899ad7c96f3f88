#include "host/callback_slots.h"

namespace zris::host {

CallbackSlots& callback_slots() {
    static CallbackSlots* slots = new CallbackSlots;  // never destroyed: detached threads read it at exit
    return *slots;
}

}  // namespace zris::host
