#pragma once
// What a host-layer call that can refuse its arguments returns; each face turns it into its own
// form (a status code, an exception).

namespace zris::host {

enum class Status {
    Ok,
    InvalidDeviceId,  // not valid UTF-8: nothing was done
};

}  // namespace zris::host
