/*
 * Hands out the build's program paths, which reach this file as compile-time macros.
 */
#include "tests/port/build_paths.h"

namespace tarn::test {
const char* ProcessHelperProgram() { return TARN_PROCESS_HELPER_PATH; }
const char* CampaignProbeProgram() { return TARN_CAMPAIGN_PROBE_PATH; }
const char* TestGpuPlugin() { return TARN_TEST_GPU_PLUGIN_PATH; }
}  // namespace tarn::test
