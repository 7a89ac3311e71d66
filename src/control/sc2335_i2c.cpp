// SPDX-License-Identifier: MIT
// Sensor register access over the Linux I2C character device of the pipe's bus.
//
// A register byte has a 16-bit address and an 8-bit value; every access is
// exactly one system call, so address and value always travel together.
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "control/sensor_io.h"
#include "core/sns_core.h"

#ifdef SC2335_I2C_COMBINED_READ
#include <linux/i2c.h>
#endif

extern "C" {
const uint8_t sc2335_i2c_addr = sc2335::kI2cAddr8;
const uint32_t sc2335_addr_byte = sc2335::kRegAddrBytes;
const uint32_t sc2335_data_byte = sc2335::kRegDataBytes;
}

namespace sc2335 {
namespace {

// One descriptor per pipe; negative: the pipe's device is not open.
int32_t g_as32Sc2335I2cFd[SNS_PIPE_NUM] = {-1, -1, -1, -1};

} // namespace
} // namespace sc2335

using sc2335::g_as32Sc2335I2cFd;
using sc2335::pipe_valid;

extern "C" int32_t sc2335_i2c_init(int32_t pipe)
{
    if (!pipe_valid(pipe)) {
        return -1;
    }
    if (g_as32Sc2335I2cFd[pipe] >= 0) {
        return 0;
    }

    unsigned int bus = g_aunSc2335BusInfo[pipe].u8I2cBus;
    char acDevFile[16];
    std::memset(acDevFile, 0, sizeof(acDevFile));
    std::snprintf(acDevFile, sizeof(acDevFile), "/dev/i2c-%u", bus);

    g_as32Sc2335I2cFd[pipe] = open(acDevFile, O_RDWR);
    if (g_as32Sc2335I2cFd[pipe] < 0) {
        SNS_TRACE("Open /dev/i2c_drv-%u error!\n", bus);
        return -1;
    }

    // Bound to the sensor's address even when a driver holds it.
    int ret = ioctl(g_as32Sc2335I2cFd[pipe], I2C_SLAVE_FORCE, static_cast<unsigned long>(sc2335::kI2cAddr));
    if (ret < 0) {
        SNS_TRACE("I2C_SLAVE_FORCE error!\n");
        close(g_as32Sc2335I2cFd[pipe]);
        g_as32Sc2335I2cFd[pipe] = -1;
        return ret;
    }
    return 0;
}

extern "C" int32_t sc2335_i2c_exit(int32_t pipe)
{
    if (!pipe_valid(pipe) || g_as32Sc2335I2cFd[pipe] < 0) {
        return -1;
    }
    close(g_as32Sc2335I2cFd[pipe]);
    g_as32Sc2335I2cFd[pipe] = -1;
    return 0;
}

extern "C" int32_t sc2335_write_register(int32_t pipe, uint32_t u32Addr, uint32_t u32Data)
{
    if (!pipe_valid(pipe)) {
        return -1;
    }
    if (g_as32Sc2335I2cFd[pipe] < 0) {
        return 0;
    }

    // Address high byte first, then the value.
    uint8_t buf[3] = {
        static_cast<uint8_t>(u32Addr >> 8),
        static_cast<uint8_t>(u32Addr),
        static_cast<uint8_t>(u32Data),
    };
    if (write(g_as32Sc2335I2cFd[pipe], buf, sizeof(buf)) < 0) {
        SNS_TRACE("I2C_WRITE error!\n");
        return -1;
    }
    return 0;
}

extern "C" int32_t sc2335_read_register(int32_t pipe, uint32_t u32Addr)
{
    if (!pipe_valid(pipe)) {
        return -1;
    }
    if (g_as32Sc2335I2cFd[pipe] < 0) {
        SNS_TRACE("sc2335_read_register fd not opened!\n");
        return -1;
    }

#ifdef SC2335_I2C_COMBINED_READ
    // Standard i2c-dev: write the address (high byte first), then read one
    // byte, in one combined transfer.
    uint8_t au8Addr[2] = {static_cast<uint8_t>(u32Addr >> 8), static_cast<uint8_t>(u32Addr)};
    uint8_t u8Value = 0;
    struct i2c_msg astMsg[2] = {
        {sc2335::kI2cAddr, 0, sizeof(au8Addr), au8Addr},
        {sc2335::kI2cAddr, I2C_M_RD, 1, &u8Value},
    };
    struct i2c_rdwr_ioctl_data stXfer = {astMsg, 2};
    if (ioctl(g_as32Sc2335I2cFd[pipe], I2C_RDWR, &stXfer) < 0) {
        return -1;
    }
    return u8Value;
#else
    // The platform's I2C driver takes the address from the buffer, low byte
    // first, and leaves the value in byte 0.
    uint8_t buf[4] = {0, 0, 0, 0};
    buf[0] = static_cast<uint8_t>(u32Addr);
    buf[1] = static_cast<uint8_t>(u32Addr >> 8);
    if (read(g_as32Sc2335I2cFd[pipe], buf, 3) < 0) {
        return -1;
    }
    return buf[0];
#endif
}

int32_t sc2335::read_reg(int32_t pipe, SnsReg reg)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < reg_bytes(reg); ++i) {
        int32_t s32Byte = sc2335_read_register(pipe, reg_byte_addr(reg, i));
        if (s32Byte < 0) {
            return -1;
        }
        value = (value << 8) | (static_cast<uint32_t>(s32Byte) & 0xFF);
    }
    return static_cast<int32_t>(value);
}

void sc2335::write_reg(int32_t pipe, SnsReg reg, uint32_t value)
{
    for (uint32_t i = 0; i < reg_bytes(reg); ++i) {
        (void)sc2335_write_register(pipe, reg_byte_addr(reg, i), reg_byte_value(reg, value, i));
    }
}
