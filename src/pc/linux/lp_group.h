// The advice for a user who may not open the parallel-port or printer devices: udev
// gives /dev/parport*, /dev/lp* and /dev/usb/lp* to the lp group.
#pragma once

#include <pwd.h>
#include <string>
#include <unistd.h>

namespace pc {

inline std::string lp_group_advice() {
    const passwd* pw = getpwuid(getuid());
    return std::string("these devices belong to the lp group: adduser ") + (pw ? pw->pw_name : "USER") +
           " lp, then log in again";
}

}  // namespace pc
