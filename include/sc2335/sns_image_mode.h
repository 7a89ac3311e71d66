/* SPDX-License-Identifier: MIT */
/* The platform's image-mode request. */
/*
 * The platform's image-mode request, handed to the ISP callback
 * cmos_set_image_mode by address. The plug-in reads the three fields and
 * writes nothing into the record.
 */
#ifndef SC2335_SNS_IMAGE_MODE_H
#define SC2335_SNS_IMAGE_MODE_H

#include "sns_platform.h"

SNS_EXTERN_C_BEGIN

/**
 * @file sns_image_mode.h
 * @brief The platform's image-mode request.
 */

/** The platform's image-mode request, read by cmos_set_image_mode
 *  (IspSnsCallbacks::pfnSetImageMode); completes the declaration of
 *  sns_platform.h. The one mode takes at most 1920 x 1080 at at most 30 fps. */
struct SnsImageMode {
    uint16_t u16Width;  /**< Image width in pixels; above 1920 is refused at 30 fps or below. */
    uint16_t u16Height; /**< Image height in pixels; above 1080 is refused at 30 fps or below. */
    float f32Fps;       /**< Frames per second; above 30 (or not a number) nothing is tested. */
};

SNS_ASSERT_SIZE(SnsImageMode, 8);
SNS_ASSERT_OFFSET(SnsImageMode, u16Width, 0);
SNS_ASSERT_OFFSET(SnsImageMode, u16Height, 2);
SNS_ASSERT_OFFSET(SnsImageMode, f32Fps, 4);

SNS_EXTERN_C_END

#endif /* SC2335_SNS_IMAGE_MODE_H */
