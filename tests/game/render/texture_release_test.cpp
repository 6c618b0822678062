// A texture record's own memory outlives the commands sent before its release: the GPU, frames
// behind, may still sample it.
#include <gtest/gtest.h>

#include <memory>

#include "game/render/resources/texture.h"
#include "game/render/texture_gpu.h"
#include "orvix/console/graphics.h"
#include "tests/game/render/render_device_fixture.h"
#include "tests/support/instant_gpu.h"
#include "tests/support/log_capture.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;

class TextureReleaseTest : public test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    gpu_ = std::make_unique<orvix::test::InstantGpu>(memory());
  }
  void TearDown() override {
    gpu_->Release();
    RenderDeviceTest::TearDown();
    gpu_.reset();
  }
  // A record holding one reference to a 64 x 64 texture with memory of its own.
  uint32_t OwnTexture() {
    const uint32_t record = Zeroed(kPlainTextureRecordSize);
    TextureCreateGpu(record, 64, 64, 1, 5, 0, 0, 0, 1);
    TextureRecord& t = At<TextureRecord>(record);
    EXPECT_NE(t.own_memory, 0u);
    t.ref_count = 1;
    return record;
  }
  static bool Held(uint32_t memory) { return console::GuestPhysicalSize(memory) != 0; }

  std::unique_ptr<orvix::test::InstantGpu> gpu_;
};

TEST_F(TextureReleaseTest, OwnMemoryGoesOnlyOnceTheGpuHasPassedTheRelease) {
  ConfigureRing();
  ASSERT_FALSE(HasFatalFailure());
  orvix::test::LogCapture log;
  const uint32_t first = OwnTexture();
  const uint32_t memory = At<TextureRecord>(first).own_memory;
  gpu_->Hold();
  DeviceTextureRelease(first);
  EXPECT_TRUE(Held(memory)) << "the held GPU has not passed the release";
  gpu_->Release();

  // The next release gives back what the GPU has passed; the device's release gives back the rest.
  const uint32_t second = OwnTexture();
  const uint32_t second_memory = At<TextureRecord>(second).own_memory;
  DeviceTextureRelease(second);
  EXPECT_FALSE(Held(memory));
  EXPECT_TRUE(Held(second_memory));
  ASSERT_EQ(console::GpuDeviceRelease(device_), console::kGpuOk);
  EXPECT_FALSE(Held(second_memory));
  EXPECT_EQ(log.Count("it is kept"), 0u);
}

TEST_F(TextureReleaseTest, WithoutARingOwnMemoryGoesAtOnce) {
  const uint32_t record = OwnTexture();
  const uint32_t memory = At<TextureRecord>(record).own_memory;
  DeviceTextureRelease(record);
  EXPECT_FALSE(Held(memory));
}

// What is not a live physical block (a game-heap block, a block already given back, 0) is logged
// and left alone.
TEST_F(TextureReleaseTest, WhatIsNotAPhysicalBlockIsLoggedAndLeftAlone) {
  ConfigureRing();
  ASSERT_FALSE(HasFatalFailure());
  const uint32_t heap_block = Zeroed(64);
  const uint32_t given_back = console::GuestPhysicalAlloc(0x1000, 0xFFFFFFFF, 0, 0);
  ASSERT_NE(given_back, 0u);
  console::GuestPhysicalFree(given_back);
  orvix::test::LogCapture log;
  for (const uint32_t address : {heap_block, given_back, 0u}) console::GuestPhysicalFreeBehindGpu(address);
  EXPECT_EQ(log.Count("is not a physical block"), 3u);
}

}  // namespace
}  // namespace tarn::render
