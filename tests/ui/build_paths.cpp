/*
 * Answers each path query with a macro that the compile line must define; without one, this file
 * does not compile.
 */
#include "tests/ui/build_paths.h"

namespace orvix::test {
const char* ShellProbeProgram() { return ORVIX_SHELL_PROBE_PATH; }
const char* CampaignProgram() { return ORVIX_TARNBRUMO_PATH; }
const char* SampleGameFolder() { return ORVIX_SAMPLE_GAME_FOLDER_PATH; }
const char* MakeTitleImageProgram() { return ORVIX_MAKE_TITLE_IMAGE_PATH; }
}  // namespace orvix::test
