#pragma once

// The build's programs and sample disc that the launcher's tests run and read. One file carries
// their paths, so that the other compile lines stay the same in every clone.
namespace tarn::test {
const char* SampleDiscFolder();
const char* PrepareDiscImageProgram();
const char* LauncherProgram();
}  // namespace tarn::test

#define TARN_SAMPLE_DISC (::tarn::test::SampleDiscFolder())
#define TARN_PREPARE_DISC_IMAGE (::tarn::test::PrepareDiscImageProgram())
#define TARN_LAUNCHER_PROGRAM (::tarn::test::LauncherProgram())
