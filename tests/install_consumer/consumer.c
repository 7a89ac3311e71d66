// SPDX-License-Identifier: MIT
/* Uses the public headers from C and links the plug-in. The platform's
 * functions come from the host process; this program provides them. */
#include <sc2335/sc2335.h>

/* clang-format off */
int32_t QZ_API_ISP_SensorRegCallBack(int32_t p, SnsIdent *i, IspSnsCallbacks *c) { (void)p; (void)i; (void)c; return 0; }
int32_t QZ_API_AE_SensorRegCallBack(int32_t p, LibDesc *l, SnsIdent *i, AeSnsCallbacks *c) { (void)p; (void)l; (void)i; (void)c; return 0; }
int32_t QZ_API_AWB_SensorRegCallBack(int32_t p, LibDesc *l, SnsIdent *i, AwbSnsCallbacks *c) { (void)p; (void)l; (void)i; (void)c; return 0; }
int32_t QZ_API_ISP_SensorUnRegCallBack(int32_t p, SnsIdent i) { (void)p; (void)i; return 0; }
int32_t QZ_API_AE_SensorUnRegCallBack(int32_t p, LibDesc *l, SnsIdent i) { (void)p; (void)l; (void)i; return 0; }
int32_t QZ_API_AWB_SensorUnRegCallBack(int32_t p, LibDesc *l, SnsIdent i) { (void)p; (void)l; (void)i; return 0; }
int32_t QZ_API_ISP_QueryExposureInfo(int32_t p, IspExpInfo *e) { (void)p; (void)e; return 0; }
/* clang-format on */

int main(void) { return stSnsSC2335Obj.pfnSetBusInfo(0, g_aunSc2335BusInfo[0]); }
