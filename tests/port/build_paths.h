#pragma once

// The build's programs that the port's tests start. One file carries their paths, so that the
// other compile lines stay the same in every clone.
namespace tarn::test {
const char* ProcessHelperProgram();
const char* CampaignProbeProgram();
const char* TestGpuPlugin();
}  // namespace tarn::test

#define TARN_PROCESS_HELPER (::tarn::test::ProcessHelperProgram())
#define TARN_CAMPAIGN_PROBE (::tarn::test::CampaignProbeProgram())
#define TARN_TEST_GPU_PLUGIN (::tarn::test::TestGpuPlugin())
