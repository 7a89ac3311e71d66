// SPDX-License-Identifier: MIT
// Internal interface of sensor control: reading and writing a register of any width straight to the sensor.
#ifndef SC2335_CONTROL_SENSOR_IO_H
#define SC2335_CONTROL_SENSOR_IO_H

#include "core/sensor_regs.h"

namespace sc2335 {

// Reads a value of the register with sc2335_read_register, one read per
// byte, the most significant first: the value, or -1 as soon as a read
// fails (the failure reports itself where it does).
int32_t read_reg(int32_t pipe, SnsReg reg);

// Writes a value of the register with sc2335_write_register, one write per
// byte, the most significant first. The results are not examined: a failed
// write reports itself.
void write_reg(int32_t pipe, SnsReg reg, uint32_t value);

} // namespace sc2335

#endif // SC2335_CONTROL_SENSOR_IO_H
