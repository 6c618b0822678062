/*
 * Returns the paths that compile-time macros supply, through functions that other test files can
 * call.
 */
#include "tests/launcher/build_paths.h"

namespace tarn::test {
const char* SampleDiscFolder() { return TARN_SAMPLE_DISC_PATH; }
const char* PrepareDiscImageProgram() { return TARN_PREPARE_DISC_IMAGE_PATH; }
const char* LauncherProgram() { return TARN_LAUNCHER_PROGRAM_PATH; }
}  // namespace tarn::test
