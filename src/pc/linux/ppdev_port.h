// A real parallel port through Linux ppdev, with the system calls it makes replaceable,
// so that every step of opening and claiming a port can be made to fail in a test on a
// machine that has no parallel port.
#pragma once

#include "pc/platform.h"

#include <memory>
#include <string>
#include <sys/stat.h>

namespace pc {

struct ppdev_calls {
    int (*open)(const char* path, int flags);
    int (*ioctl)(int fd, unsigned long request, void* arg);
    int (*close)(int fd);
    int (*fstat)(int fd, struct stat* st);
    // The kernel's parallel ports, one folder each (parportN/devices/ names the drivers
    // registered on the port): /proc/sys/dev/parport.
    const char* proc_dir;
};

// The real system calls and /proc/sys/dev/parport.
const ppdev_calls& system_ppdev_calls();

// Opens device, asks for exclusive use and claims the port for the device's lifetime.
// On failure: nullptr, and in error the device, the step, the system's reason and what
// that reason means for a parallel port.
std::unique_ptr<port_device> make_ppdev_port(const std::string& device, std::string& error,
                                             const ppdev_calls& calls = system_ppdev_calls());

}  // namespace pc
