/* SPDX-License-Identifier: MIT */
/* Basic types and layout checks of the records shared with the platform. */
/*
 * Basic types and constants shared by the SC2335 plug-in and the ISP platform.
 *
 * Every record the platform reads or writes is a plain struct with a fixed
 * layout; the headers in this folder declare them once and pin their layout
 * with static assertions. Layouts are those of the 32-bit ARM target
 * (addresses are 4 bytes); records that hold addresses keep their natural
 * layout on 64-bit hosts.
 */
#ifndef SC2335_SNS_TYPES_H
#define SC2335_SNS_TYPES_H

/**
 * @file sns_types.h
 * @brief Basic types and constants shared by the plug-in and the ISP platform.
 *
 * Status codes of every operation that returns one (signed 32-bit):
 * | Code | Meaning |
 * |---|---|
 * | 0 | success |
 * | #SNS_ERR_NULL_PTR (0xA01C8006) | a null argument, or a pipe without a context (not registered) |
 * | -1 | request refused, or a resource failed: context allocation, I2C open, I2C transfer |
 * | -2 | cmos_set_image_mode only: the sensor already runs in the requested mode |
 * | other | a platform function's own nonzero status, passed back unchanged |
 *
 * Every failure but a pipe outside 0 to 3 in an object slot or an I2C
 * function (see #SNS_PIPE_NUM) is also reported as one line on standard
 * error in the form "[Func]:%s [Line]:%d [Info]:" with the reporting
 * function's name and the source line, followed by the message; the messages
 * are named with each operation ("Null Pointer!" and others). Nothing else
 * is logged.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
/** A compile-time check (static_assert in C++, _Static_assert in C). */
#define SNS_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
/** Opens C linkage in C++; empty in C. */
#define SNS_EXTERN_C_BEGIN extern "C" {
/** Closes C linkage in C++; empty in C. */
#define SNS_EXTERN_C_END }
#else
/** A compile-time check (_Static_assert in C). */
#define SNS_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
/** Empty in C. */
#define SNS_EXTERN_C_BEGIN
/** Empty in C. */
#define SNS_EXTERN_C_END
#endif

/** Pins sizeof(type) at compile time. */
#define SNS_ASSERT_SIZE(type, size) SNS_STATIC_ASSERT(sizeof(type) == (size), #type " size")
/** Pins the byte offset of one field of a record at compile time. */
#define SNS_ASSERT_OFFSET(type, field, off)                                                                  \
    SNS_STATIC_ASSERT(offsetof(type, field) == (off), #type "." #field " offset")

/**
 * Number of pipes. A pipe index, the first argument of every operation, runs
 * from 0 to SNS_PIPE_NUM - 1 (signed 32-bit). Every entry point checks it:
 * for a pipe outside 0 to 3 the object slots and the I2C functions return -1
 * without a report and do nothing, and the callbacks treat it as a pipe
 * without a context (#SNS_ERR_NULL_PTR, or only the report for those that
 * return nothing).
 */
#define SNS_PIPE_NUM 4

/** The sensor ID by which the platform knows this plug-in (2335), in SnsIdent. */
#define SC2335_ID 2335

/** Status for a null argument or a pipe without a context: 0xA01C8006. */
#define SNS_ERR_NULL_PTR ((int32_t)0xA01C8006)

/** 32-bit boolean as the platform exchanges it: 0 false, nonzero true. */
typedef uint32_t SnsBool;

#endif /* SC2335_SNS_TYPES_H */
