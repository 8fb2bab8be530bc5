// The ppdev port on a kernel made up in the test: each step of opening and claiming a
// port failed with each errno it can give, what the error line makes of it, and the
// calls of a port that was claimed.
#include "pc/linux/ppdev_port.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>

namespace {

// The made-up kernel: one ppdev device whose minor number is the port number; the call
// named fail_at fails with err.
struct fake_kernel {
    std::string fail_at;
    int err = 0;
    unsigned minor = 0;
    unsigned char status = 0x5F;
    std::vector<std::string> calls;
};
fake_kernel* kernel = nullptr;

constexpr int FAKE_FD = 42;

// Records the call (with its argument, if any) and tells whether it is the one to fail.
bool fails(const std::string& call, const std::string& argument = "") {
    kernel->calls.push_back(argument.empty() ? call : call + " " + argument);
    if (call != kernel->fail_at) return false;
    errno = kernel->err;
    return true;
}

int fake_open(const char*, int) { return fails("open") ? -1 : FAKE_FD; }
int fake_close(int fd) {
    kernel->calls.push_back(fd == FAKE_FD ? "close" : "close of another descriptor");
    return 0;
}
int fake_fstat(int, struct stat* st) {
    std::memset(st, 0, sizeof *st);
    st->st_mode = S_IFCHR | 0660;
    st->st_rdev = makedev(99, kernel->minor);
    return 0;
}
int fake_ioctl(int, unsigned long request, void* arg) {
    const char* name = request == PPEXCL      ? "PPEXCL"
                       : request == PPCLAIM   ? "PPCLAIM"
                       : request == PPRELEASE ? "PPRELEASE"
                       : request == PPDATADIR ? "PPDATADIR"
                       : request == PPWDATA   ? "PPWDATA"
                       : request == PPRSTATUS ? "PPRSTATUS"
                       : request == PPRDATA   ? "PPRDATA"
                                              : "unknown ioctl";
    std::string argument = request == PPDATADIR ? std::to_string(*static_cast<int*>(arg))
                           : request == PPWDATA ? std::to_string(*static_cast<unsigned char*>(arg))
                                                : "";
    if (fails(name, argument)) return -1;
    if (request == PPRSTATUS || request == PPRDATA) *static_cast<unsigned char*>(arg) = kernel->status;
    return 0;
}

// /proc/sys/dev/parport as the kernel keeps it: the defaults, a folder per port, and below
// a port's devices/ a folder per driver registered on it besides the "active" file. Here
// parport/ has three ports (lp on parport0, another ppdev user on parport1, nobody on
// parport2); no-ports/ has none.
struct proc_parport {
    test::temp_dir dir;
    proc_parport() {
        namespace fs = std::filesystem;
        for (const char* port : {"parport0", "parport1", "parport2"}) {
            fs::create_directories(dir.file("parport/" + std::string(port) + "/devices"));
            test::write_file(dir.file("parport/" + std::string(port) + "/devices/active"), "none\n");
        }
        fs::create_directories(dir.file("parport/parport0/devices/lp"));
        fs::create_directories(dir.file("parport/parport1/devices/ppdev1"));
        for (const char* top : {"parport", "no-ports"}) {
            fs::create_directories(dir.file(std::string(top) + "/default"));
            test::write_file(dir.file(std::string(top) + "/default/timeslice"), "200\n");
        }
    }
};

struct PpdevPort : ::testing::Test {
    fake_kernel fake;
    proc_parport proc;
    std::string proc_dir = proc.dir.file("parport");
    pc::ppdev_calls calls{fake_open, fake_ioctl, fake_close, fake_fstat, nullptr};
    void SetUp() override {
        kernel = &fake;
        calls.proc_dir = proc_dir.c_str();
    }
    void TearDown() override { kernel = nullptr; }
};

TEST_F(PpdevPort, EachStepsErrnoSaysWhatItMeansForAParallelPort) {
    struct row {
        const char* step;
        int err;
        unsigned minor;
        const char* proc;  // the kernel's list instead of parport/
        std::vector<std::string> says;
    };
    const std::string P = proc_dir, top = proc.dir.path;
    // clang-format off
    const row rows[] = {
        {"open", ENOENT, 0, nullptr,
         {"cannot open: No such file or directory: no such device node", "modprobe ppdev"}},
        {"open", ENODEV, 0, nullptr, {"cannot open: No such device: no driver behind the device node"}},
        {"open", ENXIO, 0, nullptr, {"cannot open: No such device or address: no driver behind", "parport_pc"}},
        {"open", EACCES, 0, nullptr, {"cannot open: Permission denied: ", "lp group: adduser ", " lp, then log in"}},
        {"open", EPERM, 0, nullptr, {"Operation not permitted: ", "lp group"}},
        {"open", EISDIR, 0, nullptr, {"Is a directory: not a ppdev parallel-port device"}},
        {"PPEXCL", ENOTTY, 0, nullptr,
         {"cannot ask for exclusive use: Inappropriate ioctl for device: not a ppdev parallel-port device"}},
        // The port's number is the device's minor number; /proc says which cause it is.
        {"PPCLAIM", ENXIO, 3, nullptr,
         {"cannot claim the port: No such device or address: the kernel has no parallel port parport3 (" + P +
          " lists parport0, parport1, parport2)"}},
        {"PPCLAIM", ENXIO, 0, nullptr,
         {"parport0 is held by lp (" + P + "/parport0/devices): the printer driver lp; lsmod | grep lp shows it, "
          "rmmod lp (as root) frees the port"}},
        {"PPCLAIM", ENXIO, 1, nullptr, {"parport1 is held by ppdev1", "another driver or program; fuser -v /dev/parport1"}},
        {"PPCLAIM", ENXIO, 0, "no-ports", {"the kernel has no parallel port parport0", "lists none; is parport_pc loaded?"}},
        // Where /proc cannot tell, both causes and how to see which.
        {"PPCLAIM", ENXIO, 2, nullptr,
         {"either no parallel port has this number (the kernel's ports are in " + P +
          ") or another driver, usually lp, holds it (lsmod | grep lp; rmmod lp frees it)"}},
        {"PPCLAIM", ENXIO, 0, "missing", {"either no parallel port has this number", "lsmod | grep lp"}},
        {"PPCLAIM", EINVAL, 0, nullptr, {"cannot claim the port: Invalid argument: not a ppdev"}},
        {"PPCLAIM", EINTR, 0, nullptr, {"cannot claim the port: Interrupted system call"}},
    };
    // clang-format on
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.step) + " " + strerrorname_np(r.err) + " minor " + std::to_string(r.minor));
        fake = fake_kernel{r.step, r.err, r.minor, 0x5F, {}};
        std::string dir = r.proc ? top + "/" + r.proc : P;
        calls.proc_dir = dir.c_str();
        std::string device = "/dev/parport" + std::to_string(r.minor);
        std::string error;
        EXPECT_EQ(pc::make_ppdev_port(device, error, calls), nullptr);
        EXPECT_EQ(error.rfind("ppdev " + device + ": ", 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        for (const std::string& part : r.says) EXPECT_NE(error.find(part), std::string::npos) << error;
        // The calls stop at the failing step, and what was opened is closed again.
        ASSERT_FALSE(fake.calls.empty());
        EXPECT_EQ(fake.calls.back(), std::string(r.step) == "open" ? "open" : "close");
        EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "close"), std::string(r.step) == "open" ? 0 : 1);
    }
    // An errno with nothing to add is the system's reason alone.
    fake = fake_kernel{"open", EIO, 0, 0x5F, {}};
    std::string error;
    pc::make_ppdev_port("/dev/parport0", error, calls);
    EXPECT_EQ(error, "ppdev /dev/parport0: cannot open: Input/output error");
}

TEST_F(PpdevPort, AClaimedPortWritesDataReadsStatusAndIsReleasedAtTheEnd) {
    std::string error;
    std::unique_ptr<pc::port_device> port = pc::make_ppdev_port("/dev/parport0", error, calls);
    ASSERT_NE(port, nullptr) << error;
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"open", "PPEXCL", "PPCLAIM", "PPDATADIR 0"}));
    fake.calls.clear();
    port->out(LPT_DATA, 0xA5);
    port->out(LPT_STATUS, 0x12);  // the status register is not written
    EXPECT_EQ(port->in(LPT_STATUS), 0x5F);
    EXPECT_EQ(port->in(LPT_DATA), 0x5F);
    fake.fail_at = "PPRSTATUS";
    fake.err = EIO;
    EXPECT_EQ(port->in(LPT_STATUS), LPT_FLOATING);  // a failed read answers like an absent port
    port.reset();
    EXPECT_EQ(fake.calls,
              (std::vector<std::string>{"PPWDATA 165", "PPRSTATUS", "PPRDATA", "PPRSTATUS", "PPRELEASE", "close"}));
}

}  // namespace
