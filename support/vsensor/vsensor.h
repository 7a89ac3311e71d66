// SPDX-License-Identifier: MIT
// The virtual sensor: an SC2335 behind a Linux I2C character device.
//
// It lives inside the program that links it (tests, benchmarks, the
// simulator). The program defines open (and the C library's variants),
// ioctl, read, write, close and usleep itself; the plug-in, loaded at run
// time, binds to these definitions. Calls on paths beginning with "/dev/i2c-"
// and on the descriptors handed out for them are served here and logged;
// every other call goes on to the C library. usleep is always logged and
// never sleeps.
//
// The device:
// - A 65536-byte register file, all 0 after reset().
// - The sensor answers at the 7-bit address 0x30 (kDeviceAddr). A descriptor
//   is bound to it by I2C_SLAVE_FORCE or I2C_SLAVE; a read or write on a
//   descriptor not bound to 0x30, and an I2C_RDWR message to another address,
//   fail with -1/ENXIO, as a transfer that no device acknowledges.
// - write of 3 bytes {addr high, addr low, value} sets the register and
//   returns 3; writes of other lengths return their count and change nothing.
// - read takes the register address from the buffer, low byte first
//   (bytes 0 and 1), puts the value into byte 0 and returns the count; fewer
//   than 2 bytes carry no address and fail with -1/EINVAL.
// - I2C_RDWR serves one write-then-read pair (2 address bytes, high byte
//   first; then a read of at least 1 byte, the value in its first byte) and
//   returns 2; any other shape of transfer fails with -1/EINVAL. For scripts
//   and faults this transfer is a read (Fault::Read), not an ioctl.
// - Other ioctl requests on a virtual descriptor are logged and return 0.
//
// Not thread-safe: the state is process-wide and unlocked, as the plug-in
// runs on the calling thread only.
#ifndef SC2335_SUPPORT_VSENSOR_VSENSOR_H
#define SC2335_SUPPORT_VSENSOR_VSENSOR_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vsensor/facts.h"

namespace vsensor {

constexpr unsigned long kI2cSlave = 0x0703;
constexpr unsigned long kI2cSlaveForce = 0x0706;
constexpr unsigned long kI2cRdwr = 0x0707;

enum class Call { Open, Ioctl, Write, Read, Close, Usleep };

// The bytes of one transfer, held in place up to kInPlace of them (every
// transfer of a sensor with 16-bit register addresses), beyond that on the
// heap: logging a call then allocates nothing.
class Bytes {
  public:
    using value_type = uint8_t;
    using iterator = const uint8_t *;
    using const_iterator = const uint8_t *;
    static constexpr size_t kInPlace = 8;

    Bytes() = default;
    Bytes(const Bytes &o) { assign(o.begin(), o.end()); }
    Bytes &operator=(const Bytes &o)
    {
        if (this != &o) {
            assign(o.begin(), o.end());
        }
        return *this;
    }

    void assign(const uint8_t *first, const uint8_t *last)
    {
        size_ = static_cast<size_t>(last - first);
        if (size_ > kInPlace) {
            heap_.assign(first, last);
        } else if (size_ >= 4) { // two 4-byte copies that may overlap
            std::memcpy(inPlace_, first, 4);
            std::memcpy(inPlace_ + size_ - 4, last - 4, 4);
        } else if (size_ >= 2) {
            std::memcpy(inPlace_, first, 2);
            std::memcpy(inPlace_ + size_ - 2, last - 2, 2);
        } else if (size_ == 1) {
            inPlace_[0] = *first;
        }
    }
    void clear() { size_ = 0; }
    // Gives back the heap memory that a long transfer took.
    void release() { std::vector<uint8_t>().swap(heap_); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const uint8_t *data() const { return size_ > kInPlace ? heap_.data() : inPlace_; }
    const uint8_t *begin() const { return data(); }
    const uint8_t *end() const { return data() + size_; }
    uint8_t operator[](size_t i) const { return data()[i]; }

    friend bool operator==(const Bytes &a, const Bytes &b)
    {
        return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator==(const Bytes &a, const std::vector<uint8_t> &b)
    {
        return a.size_ == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

  private:
    uint8_t inPlace_[kInPlace] = {};
    std::vector<uint8_t> heap_;
    size_t size_ = 0;
};

struct Event {
    Call call;
    int fd = -1;               // the descriptor (for Open: the result)
    std::string path;          // Open
    int flags = 0;             // Open
    unsigned long request = 0; // Ioctl
    unsigned long arg = 0;     // Ioctl argument as an integer (I2C_SLAVE_FORCE: the address)
    Bytes bytes;               // Write: the bytes written; Read: the buffer on entry;
                               // I2C_RDWR: the bytes of the write message
    Bytes after;               // Read: the buffer on return; I2C_RDWR: the read message on return
    size_t count = 0;          // Read/Write: the length asked
    long result = 0;           // what the call returned
    unsigned us = 0;           // Usleep
};

// Forgets everything: log, register file (all 0), scripts, faults and bound
// addresses; closes the virtual descriptors still open; switches the device
// back on.
void reset();

// Off: the program talks to the kernel's own /dev/i2c-N and usleep really
// sleeps; nothing is served, nor logged unless watching (below). Descriptors
// opened while on stay virtual until closed.
void set_enabled(bool on);
bool enabled();

// Watching (off by default, and after reset): while the device is off, calls
// on /dev/i2c-N devices and every usleep still go to the kernel, and are
// logged with the kernel's results, in the form of the virtual device's
// events; so a program sees what went over a real bus.
void set_watch(bool on);

// Forgets the log only (a long run clears it as it goes). The log's memory
// is kept for the calls to come.
void clear_log();

// Every handled call in order (virtual devices only, plus every usleep),
// failing calls included with result -1. The view holds the calls logged so
// far, and is good until the next call is logged or the log cleared.
std::span<const Event> events();
// (register, value) of each successful register write, in order.
std::vector<std::pair<uint16_t, uint8_t>> writes();
// Register address of each read that carried one (plain and combined), in
// order, whether it succeeded or not.
std::vector<uint16_t> reads();
// Each usleep in µs, in order.
std::vector<unsigned> waits();
// Successful opens of virtual devices.
int open_count();
// Virtual descriptors open now.
int open_descriptors();

uint8_t reg(uint16_t addr);
void set_reg(uint16_t addr, uint8_t value);

// Successive reads of addr return these values in turn; a negative value
// makes that read fail with -1/EIO. Once the script has run out, reads serve
// the register file. A read failed by fail() does not consume the script.
void script(uint16_t addr, std::vector<int> values);

enum class Fault { Open, Ioctl, Write, Read, Close };
// The next `times` calls of that kind on virtual devices fail (-1: every
// call until reset; 0: none). Open fails with -1/ENOENT, the others -1/EIO;
// a failed close still releases the descriptor, as the kernel's does.
void fail(Fault f, int times = -1);
// Only the k-th call of that kind from now on fails (k from 1), once; the
// calls before it go through. Replaces what fail() set for that kind.
void fail_nth(Fault f, int k);

} // namespace vsensor

#endif
