// Sensor start-up sequence and power operations.
// (Start-up table and replay arrive with the sensor-control work.)
#include "core/sns_core.h"

extern "C" void sc2335_linear_1080P30_init(int32_t pipe) { (void)pipe; }

extern "C" void sc2335_init(int32_t pipe)
{
    (void)sc2335_i2c_init(pipe);
    sc2335_linear_1080P30_init(pipe);
}

extern "C" int32_t sc2335_exit(int32_t pipe) { return sc2335_i2c_exit(pipe); }

extern "C" void sc2335_standby(int32_t pipe) { (void)pipe; }

extern "C" void sc2335_restart(int32_t pipe) { (void)pipe; }
