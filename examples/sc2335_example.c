// SPDX-License-Identifier: MIT
/*
 * A camera application's use of the SC2335 plug-in, in plain C: it loads
 * libsc2335.so with dlopen and plays the ISP platform itself, so it defines
 * the seven platform functions the plug-in calls (the executable exports
 * them: link with -rdynamic, or ENABLE_EXPORTS in CMake).
 *
 * One pipe, in the order a camera application and the platform go through:
 * bus, initial attributes, registration; global init, WDR and image mode,
 * the ISP, AE and AWB defaults and the black level; start-up; a few frames
 * of exposure changes, each handed over with the register update list and
 * written to the sensor as the platform does (each entry after its delay in
 * frames); exit and unregistration. Every status is printed and checked.
 *
 * Usage: sc2335_example [plug-in [bus]]
 *   plug-in  the library to load (default libsc2335.so.1, found on the
 *            loader's search path)
 *   bus      the N of /dev/i2c-N on which the sensor sits (default 0)
 * Exit status: 0 when every step succeeded, 1 when one failed (the failing
 * step is the last line on standard error), 2 for bad arguments.
 *
 * Without a sensor, run it under the virtual one:
 *   LD_PRELOAD=<build>/support/libsc2335-vsensor.so sc2335_example <plug-in>
 * or, installed from the packages:
 *   LD_PRELOAD=/usr/lib/<multiarch>/sc2335/libsc2335-vsensor.so sc2335_example
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sc2335/ae_default.h>
#include <sc2335/awb_default.h>
#include <sc2335/isp_default.h>
#include <sc2335/sc2335.h>
#include <sc2335/sns_image_mode.h>

#define PIPE 0

/* ---- The platform's side: the seven functions the plug-in calls ---------- */

/* The callback tables as registered; the platform keeps copies. */
static IspSnsCallbacks g_stIsp;
static AeSnsCallbacks g_stAe;
static AwbSnsCallbacks g_stAwb;

/* The exposure level the AE library would report (read by the gain update). */
static uint32_t g_u32ExpLevel = 1000;

int32_t QZ_API_ISP_SensorRegCallBack(int32_t pipe, SnsIdent *pstSnsId, IspSnsCallbacks *pstCallbacks)
{
    printf("  platform: ISP registration of sensor %u on pipe %d\n", (unsigned)pstSnsId->u32SensorId,
           (int)pipe);
    g_stIsp = *pstCallbacks;
    return 0;
}

int32_t QZ_API_AE_SensorRegCallBack(int32_t pipe, LibDesc *pstAeLib, SnsIdent *pstSnsId,
                                    AeSnsCallbacks *pstCallbacks)
{
    printf("  platform: AE registration of sensor %u with %s on pipe %d\n", (unsigned)pstSnsId->u32SensorId,
           pstAeLib->acLibName, (int)pipe);
    g_stAe = *pstCallbacks;
    return 0;
}

int32_t QZ_API_AWB_SensorRegCallBack(int32_t pipe, LibDesc *pstAwbLib, SnsIdent *pstSnsId,
                                     AwbSnsCallbacks *pstCallbacks)
{
    printf("  platform: AWB registration of sensor %u with %s on pipe %d\n", (unsigned)pstSnsId->u32SensorId,
           pstAwbLib->acLibName, (int)pipe);
    g_stAwb = *pstCallbacks;
    return 0;
}

int32_t QZ_API_ISP_SensorUnRegCallBack(int32_t pipe, SnsIdent stSnsId)
{
    printf("  platform: ISP unregistration of sensor %u on pipe %d\n", (unsigned)stSnsId.u32SensorId,
           (int)pipe);
    memset(&g_stIsp, 0, sizeof g_stIsp);
    return 0;
}

int32_t QZ_API_AE_SensorUnRegCallBack(int32_t pipe, LibDesc *pstAeLib, SnsIdent stSnsId)
{
    printf("  platform: AE unregistration of sensor %u from %s on pipe %d\n", (unsigned)stSnsId.u32SensorId,
           pstAeLib->acLibName, (int)pipe);
    memset(&g_stAe, 0, sizeof g_stAe);
    return 0;
}

int32_t QZ_API_AWB_SensorUnRegCallBack(int32_t pipe, LibDesc *pstAwbLib, SnsIdent stSnsId)
{
    printf("  platform: AWB unregistration of sensor %u from %s on pipe %d\n", (unsigned)stSnsId.u32SensorId,
           pstAwbLib->acLibName, (int)pipe);
    memset(&g_stAwb, 0, sizeof g_stAwb);
    return 0;
}

int32_t QZ_API_ISP_QueryExposureInfo(int32_t pipe, IspExpInfo *pstExpInfo)
{
    (void)pipe;
    pstExpInfo->u32ExpLevel = g_u32ExpLevel;
    return 0;
}

/* ---- Helpers ------------------------------------------------------------- */

/* Prints the step and its status; 0 when the status is the one expected. */
static int check(const char *step, int32_t status, int32_t expected)
{
    printf("%-40s status %d\n", step, (int)status);
    if (status != expected) {
        fprintf(stderr, "sc2335_example: %s failed: status %d (0x%08x), expected %d\n", step, (int)status,
                (unsigned)status, (int)expected);
        return 1;
    }
    return 0;
}

/* A missing callback slot is a failure of its own. */
static int have(const char *slot, int present)
{
    if (!present) {
        fprintf(stderr, "sc2335_example: callback %s not registered\n", slot);
        return 1;
    }
    return 0;
}

#define HAVE(table, slot) have(#table "." #slot, (table).slot != NULL)

/*
 * The platform's writer of the register update list: the entries flagged in
 * this hand-over with a delay of 0 are written now, those with a delay of 1
 * at the next frame (from `pending`). Returns the number of failed writes.
 */
static SnsI2cEntry g_astPending[SNS_REG_ENTRY_NUM];
static unsigned g_uPending;

static int write_entry(const SnsObj *obj, const SnsI2cEntry *e)
{
    int32_t s = obj->pfnWriteReg(PIPE, e->u32RegAddr, e->u32Data);
    if (s != 0) {
        fprintf(stderr, "sc2335_example: write of register 0x%04x failed: status %d\n",
                (unsigned)e->u32RegAddr, (int)s);
        return 1;
    }
    return 0;
}

static int apply_list(const SnsObj *obj, const SnsRegsInfo *list, unsigned *written)
{
    int failed = 0;
    unsigned i;
    *written = 0;
    for (i = 0; i < g_uPending; ++i) {
        failed += write_entry(obj, &g_astPending[i]);
        ++*written;
    }
    g_uPending = 0;
    for (i = 0; i < list->u32RegNum && i < SNS_REG_ENTRY_NUM; ++i) {
        const SnsI2cEntry *e = &list->astI2cEntry[i];
        if (!e->bUpdate) {
            continue;
        }
        if (e->u8DelayFrames == 0) {
            failed += write_entry(obj, e);
            ++*written;
        } else {
            g_astPending[g_uPending++] = *e;
        }
    }
    return failed;
}

/* ---- The application ----------------------------------------------------- */

/* Records the libraries own; large, so not on the stack. */
static AeSnsDefault g_stAeDft;
static AwbSnsDefault g_stAwbDft;
static IspCmosDefault g_stIspDft;
static SnsRegsInfo g_stRegs;

/* One frame of the AE library's decisions. */
typedef struct Frame {
    uint32_t u32IntTime; /* AE lines */
    uint32_t u32Again;   /* wanted linear gain, 1024 = 1x */
    uint32_t u32Dgain;   /* wanted linear gain, 1024 = 1x */
    float f32Fps;        /* 0: keep the frame rate */
} Frame;

static const Frame g_astFrames[] = {
    {2240, 1024, 1024, 0.0f}, {1800, 2048, 1024, 0.0f},  {1200, 3000, 1100, 25.0f},
    {2600, 5000, 1024, 0.0f}, {1000, 12000, 2048, 0.0f},
};

static LibDesc g_stAeLib = {0, "ae_lib"};
static LibDesc g_stAwbLib = {1, "awb_lib"};

/* The application: bus, initial attributes, registration; then every
 * callback the platform needs is there. */
static int set_up_pipe(const SnsObj *obj, unsigned bus)
{
    int failed = 0;
    SnsBusInfo unBus;
    SnsInitAttr stAttr;

    unBus.u8I2cBus = (uint8_t)bus;
    if (check("sensor_set_bus_info", obj->pfnSetBusInfo(PIPE, unBus), 0)) {
        return 1;
    }
    memset(&stAttr, 0, sizeof stAttr);
    stAttr.au16InitWbGain[0] = 441;
    stAttr.au16InitWbGain[1] = 256;
    stAttr.au16InitWbGain[2] = 404;
    if (check("sensor_set_init", obj->pfnSetInit(PIPE, &stAttr), 0)) {
        return 1;
    }
    if (check("sensor_register_callback", obj->pfnRegisterCallback(PIPE, &g_stAeLib, &g_stAwbLib), 0)) {
        return 1;
    }
    failed |= HAVE(g_stIsp, pfnSnsInit) | HAVE(g_stIsp, pfnSnsExit) | HAVE(g_stIsp, pfnSnsGlobalInit);
    failed |= HAVE(g_stIsp, pfnSetImageMode) | HAVE(g_stIsp, pfnSetWdrMode) | HAVE(g_stIsp, pfnGetIspDefault);
    failed |= HAVE(g_stIsp, pfnGetIspBlackLevel) | HAVE(g_stIsp, pfnGetSnsRegsInfo);
    failed |= HAVE(g_stAe, pfnGetAeDefault) | HAVE(g_stAe, pfnFpsSet) | HAVE(g_stAe, pfnInttimeUpdate);
    failed |=
        HAVE(g_stAe, pfnGainsUpdate) | HAVE(g_stAe, pfnAgainCalcTable) | HAVE(g_stAe, pfnDgainCalcTable);
    failed |= HAVE(g_stAwb, pfnGetAwbDefault);
    return failed;
}

/* The platform: context defaults, modes, the libraries' defaults. */
static int fetch_defaults(void)
{
    int failed = 0;
    IspBlackLevel stBlack;
    SnsImageMode stMode = {1920, 1080, 30.0f};

    g_stIsp.pfnSnsGlobalInit(PIPE);
    printf("%-40s done\n", "sensor_global_init");
    failed |= check("cmos_set_wdr_mode (linear)", g_stIsp.pfnSetWdrMode(PIPE, 0), 0);
    failed |= check("cmos_set_image_mode (1920x1080 at 30)", g_stIsp.pfnSetImageMode(PIPE, &stMode), 0);
    failed |= check("cmos_get_isp_default", g_stIsp.pfnGetIspDefault(PIPE, &g_stIspDft), 0);
    failed |= check("cmos_get_isp_black_level", g_stIsp.pfnGetIspBlackLevel(PIPE, &stBlack), 0);
    failed |= check("cmos_get_ae_default", g_stAe.pfnGetAeDefault(PIPE, &g_stAeDft), 0);
    failed |= check("cmos_get_awb_default", g_stAwb.pfnGetAwbDefault(PIPE, &g_stAwbDft), 0);
    if (failed) {
        return 1;
    }
    printf("  sensor %u, black level %u, AE: %u lines per 500 ms, frame %u lines, "
           "integration time %u to %u lines, gains %u to %u\n",
           (unsigned)g_stIspDft.u32SensorId, (unsigned)stBlack.au16BlackLevel[0],
           (unsigned)g_stAeDft.u32LinesPer500ms, (unsigned)g_stAeDft.u32FrameLenStd,
           (unsigned)g_stAeDft.stIntTimeRange.u32Min, (unsigned)g_stAeDft.stIntTimeRange.u32Max,
           (unsigned)g_stAeDft.stAgainRange.u32Min, (unsigned)g_stAeDft.stAgainRange.u32Max);
    printf("  AWB: reference %u K, initial gains %u %u %u\n", (unsigned)g_stAwbDft.u16RefColorTemp,
           (unsigned)g_stAwbDft.au16InitWbGain[0], (unsigned)g_stAwbDft.au16InitWbGain[1],
           (unsigned)g_stAwbDft.au16InitWbGain[2]);
    return 0;
}

/* One frame: the AE library's decisions, then the changes handed over and
 * written. Sets *stop when the hand-over fails. */
static int run_frame(const SnsObj *obj, unsigned f, int *stop)
{
    const Frame *fr = &g_astFrames[f];
    uint32_t again = fr->u32Again, dgain = fr->u32Dgain, againCode = 0, dgainCode = 0;
    unsigned n;
    int failed;
    if (fr->f32Fps > 0.0f) {
        g_stAe.pfnFpsSet(PIPE, fr->f32Fps, &g_stAeDft);
        printf("  frame %u: %.2f fps, frame %u lines, integration time at most %u lines\n", f,
               (double)fr->f32Fps, (unsigned)g_stAeDft.u32FrameLen,
               (unsigned)g_stAeDft.stIntTimeRange.u32Max);
    }
    g_stAe.pfnAgainCalcTable(PIPE, &again, &againCode);
    g_stAe.pfnDgainCalcTable(PIPE, &dgain, &dgainCode);
    g_stAe.pfnInttimeUpdate(PIPE, fr->u32IntTime);
    g_stAe.pfnGainsUpdate(PIPE, againCode, dgainCode);
    g_stRegs.bIncremental = 1;
    if (check("cmos_get_sns_regs_info (changes)", g_stIsp.pfnGetSnsRegsInfo(PIPE, &g_stRegs), 0)) {
        *stop = 1;
        return 1;
    }
    failed = apply_list(obj, &g_stRegs, &n) != 0;
    printf("  frame %u: integration time %u lines, again %u (code 0x%04x), dgain %u (code 0x%04x), "
           "%u entries written\n",
           f, (unsigned)fr->u32IntTime, (unsigned)again, (unsigned)againCode, (unsigned)dgain,
           (unsigned)dgainCode, n);
    return failed;
}

/* Start-up, the full list, the frames and the entries still delayed. */
static int run_frames(const SnsObj *obj)
{
    int failed = 0, stop = 0;
    unsigned f, n;

    /* Start-up: opens /dev/i2c-<bus>, writes the start-up table. */
    g_stIsp.pfnSnsInit(PIPE);
    printf("%-40s done\n", "sc2335_init");

    /* The first hand-over is the full list. */
    memset(&g_stRegs, 0, sizeof g_stRegs);
    if (check("cmos_get_sns_regs_info (full)", g_stIsp.pfnGetSnsRegsInfo(PIPE, &g_stRegs), 0)) {
        return 1;
    }
    failed |= apply_list(obj, &g_stRegs, &n) != 0;
    printf("  %u entries written\n", n);

    for (f = 0; f < sizeof g_astFrames / sizeof g_astFrames[0] && !stop; ++f) {
        failed |= run_frame(obj, f, &stop);
    }
    if (stop) {
        return 1;
    }
    /* The entries still delayed go out with the next frame. */
    g_stRegs.u32RegNum = 0;
    failed |= apply_list(obj, &g_stRegs, &n) != 0;
    printf("  last frame: %u delayed entries written\n", n);
    if (failed) {
        fprintf(stderr, "sc2335_example: register writes failed\n");
        return 1;
    }
    return 0;
}

static int run(const SnsObj *obj, unsigned bus)
{
    if (set_up_pipe(obj, bus) || fetch_defaults() || run_frames(obj)) {
        return 1;
    }
    /* Teardown. */
    if (check("sc2335_exit", g_stIsp.pfnSnsExit(PIPE), 0)) {
        return 1;
    }
    return check("sensor_unregister_callback", obj->pfnUnRegisterCallback(PIPE, &g_stAeLib, &g_stAwbLib), 0);
}

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : "libsc2335.so.1";
    unsigned long bus = 0;
    void *lib;
    const SnsObj *obj;
    int rc;

    /* Line by line, so that a hang shows how far the run got. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (argc > 3 || (argc > 1 && argv[1][0] == '\0')) {
        fprintf(stderr, "usage: sc2335_example [plug-in [bus]]\n");
        return 2;
    }
    if (argc > 2) {
        char *end = NULL;
        bus = strtoul(argv[2], &end, 10);
        if (*argv[2] == '\0' || *end != '\0' || bus > 255) {
            fprintf(stderr, "sc2335_example: bus must be a number from 0 to 255: %s\n", argv[2]);
            return 2;
        }
    }

    lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "sc2335_example: cannot load the plug-in: %s\n", dlerror());
        return 1;
    }
    obj = (const SnsObj *)dlsym(lib, "stSnsSC2335Obj");
    if (obj == NULL) {
        fprintf(stderr, "sc2335_example: %s has no stSnsSC2335Obj\n", path);
        dlclose(lib);
        return 1;
    }
    printf("loaded %s, plug-in version %s, sensor on /dev/i2c-%lu\n", path, SC2335_VERSION_STRING, bus);
    rc = run(obj, (unsigned)bus);
    dlclose(lib);
    printf("%s\n", rc == 0 ? "all steps succeeded" : "a step failed");
    return rc;
}
