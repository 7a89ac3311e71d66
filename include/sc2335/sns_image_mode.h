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

/* Completes the declaration of sns_platform.h. */
struct SnsImageMode {
    uint16_t u16Width;  /* image width in pixels */
    uint16_t u16Height; /* image height in pixels */
    float f32Fps;       /* frames per second */
};

SNS_ASSERT_SIZE(SnsImageMode, 8);
SNS_ASSERT_OFFSET(SnsImageMode, u16Width, 0);
SNS_ASSERT_OFFSET(SnsImageMode, u16Height, 2);
SNS_ASSERT_OFFSET(SnsImageMode, f32Fps, 4);

SNS_EXTERN_C_END

#endif /* SC2335_SNS_IMAGE_MODE_H */
