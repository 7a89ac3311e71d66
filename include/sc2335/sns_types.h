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

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define SNS_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#define SNS_EXTERN_C_BEGIN extern "C" {
#define SNS_EXTERN_C_END }
#else
#define SNS_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#define SNS_EXTERN_C_BEGIN
#define SNS_EXTERN_C_END
#endif

/* Pins sizeof(type) and the byte offset of one field. */
#define SNS_ASSERT_SIZE(type, size) SNS_STATIC_ASSERT(sizeof(type) == (size), #type " size")
#define SNS_ASSERT_OFFSET(type, field, off)                                                                  \
    SNS_STATIC_ASSERT(offsetof(type, field) == (off), #type "." #field " offset")

/* Number of pipes; a pipe index runs from 0 to SNS_PIPE_NUM - 1. */
#define SNS_PIPE_NUM 4

/* The sensor ID by which the platform knows this plug-in. */
#define SC2335_ID 2335

/* Status for a null argument or a pipe without a context. */
#define SNS_ERR_NULL_PTR ((int32_t)0xA01C8006)

/* 32-bit boolean as the platform exchanges it: 0 false, nonzero true. */
typedef uint32_t SnsBool;

#endif /* SC2335_SNS_TYPES_H */
