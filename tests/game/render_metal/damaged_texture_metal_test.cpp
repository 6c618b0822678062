// The sample archive with a byte of its texture record changed, through the program's start-up and
// a few hundred frames with the Metal plug-in taking the ring: a texture the plug-in cannot use is
// refused with a counted line, not one a frame, and the heap stays whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/app/job_queue.h"
#include "game/app/world_record.h"
#include "tests/game/app/sample_archive_records.h"
#include "tests/game/render_metal/sample_title_metal_fixture.h"
#include "tests/support/heap_walker.h"
#include "tests/support/log_capture.h"
#include "tools/material_stream/material_stream_writer.h"

namespace tarn::app::test {
namespace {

constexpr uint32_t kFrames = 300;
constexpr size_t kLogBytesBound = 8192;  // the start-up's own lines, and the fault's at its 1st, 10th and 100th time

// Bytes of the texture record's body: after the empty word table, its width and height (16 bits
// each), level byte, format, flags and kind.
struct TextureDamage {
  const char* name;
  size_t body_byte;
  const char* refusal;
  bool every_frame;  // refused at each draw that binds it, else once, when it is made
};
class DamagedTextureMetalTest : public SampleTitleMetalTest, public ::testing::WithParamInterface<TextureDamage> {};

// The archive's first texture is the crates': every draw of a crate binds it, so its refusal would
// repeat every frame.
TEST_P(DamagedTextureMetalTest, ATextureThePlugInCannotUseIsRefusedWithACountedLine) {
  std::vector<uint8_t> archive = tools::SampleArchive();
  const size_t body = FindRecordBody(archive, tools::kTextureTypeCode);
  ASSERT_NE(body, std::string::npos) << "the texture's record is in the archive";
  archive.at(body + GetParam().body_byte) ^= 0xFF;
  orvix::test::LogCapture log;
  ASSERT_NE(StartOn(archive, false), 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  for (uint32_t frame = 0; frame < kFrames; ++frame) JobRunMain(jobs, 0);
  ASSERT_TRUE(WaitForGpu());
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
  size_t bytes = 0, hundredth = 0;
  for (const std::string& line : log.lines()) {
    bytes += line.size() + 1;
    hundredth += line.find(GetParam().refusal) != std::string::npos && line.find("(seen 100 times)") != std::string::npos;
  }
  if (GetParam().every_frame) {
    EXPECT_GE(log.Count(GetParam().refusal), 2u) << "refused, and counted as it repeats";
    EXPECT_EQ(hundredth, 1u) << "it repeated every frame";
  } else {
    EXPECT_EQ(log.Count(GetParam().refusal), 1u) << "refused once, when it is made";
  }
  EXPECT_LE(bytes, kLogBytesBound);
}

INSTANTIATE_TEST_SUITE_P(
    TextureRecord, DamagedTextureMetalTest,
    // A tiled texture 65312 texels wide is past what the library makes.
    ::testing::Values(TextureDamage{"Width", 5, "GpuCreateTexture: 65312x32x1", false},
                      TextureDamage{"Format", 9, "CreateTexture: Unsupported texture format", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarn::app::test
