#pragma once

// The build's programs and sample game folder that the shell's tests run and read. One file
// carries their paths, so that the other compile lines stay the same in every clone.
namespace orvix::test {
const char* ShellProbeProgram();
const char* CampaignProgram();
const char* SampleGameFolder();
const char* MakeTitleImageProgram();
}  // namespace orvix::test

#define ORVIX_SHELL_PROBE (::orvix::test::ShellProbeProgram())
#define ORVIX_TARNBRUMO (::orvix::test::CampaignProgram())
#define ORVIX_SAMPLE_GAME_FOLDER (::orvix::test::SampleGameFolder())
#define ORVIX_MAKE_TITLE_IMAGE (::orvix::test::MakeTitleImageProgram())
