// A frame arena for the tests of its writers: a 1 MiB physical page at a known tag, the record in
// the game heap with its light index, object list and command buffer, installed in its global.
// Engine objects are counted records with a parameter block at +68, as material commands expect.
#pragma once

#include <gtest/gtest.h>

#include "game/render/material_record.h"
#include "game/render/material_set.h"
#include "game/render/render_frame_arena.h"
#include "orvix/console/graphics.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::test {

class FrameArenaTest : public GameObjectTest {
 protected:
  static constexpr uint32_t kTag = 0x00300000;
  static constexpr uint32_t kOtherTag = 0x00200000;
  static constexpr uint32_t kPageBytes = render::kArenaOffsetMask + 1;
  static constexpr uint32_t kListCapacity = 8;
  static constexpr uint32_t kCommandBytes = 256;
  static constexpr uint32_t kParamBlock = 68;

  void SetUp() override {
    GameObjectTest::SetUp();
    if (HasFatalFailure()) return;
    page_ = orvix::console::GuestPhysicalAlloc(kPageBytes, 0xFFFFFFFF, 0, 4);
    ASSERT_NE(page_, 0u);
    orvix::console::GuestMemset(page_, 0, kPageBytes);
    arena_ = NewZeroed(sizeof(render::FrameArena));
    render::FrameArena& a = A();
    a.page = page_;
    a.generation = kTag;
    a.cursor = kTag;
    a.light_index = {0, kListCapacity, NewZeroed(4 * kListCapacity)};
    a.object_list = {0, kListCapacity, NewZeroed(4 * kListCapacity)};
    a.queue_capacity = render::kFrameArenaQueueCapacity;
    // One word past the limit shows a write beyond it.
    a.command_base = NewZeroed(kCommandBytes + 4);
    a.command_limit = kCommandBytes;
    *render::g_render_frame_arena = arena_;
  }
  void TearDown() override {
    *render::g_render_frame_arena = 0;
    if (page_ != 0) orvix::console::GuestPhysicalFree(page_);
    GameObjectTest::TearDown();
  }

  render::FrameArena& A() { return At<render::FrameArena>(arena_); }
  uint32_t Offset() { return A().cursor & render::kArenaOffsetMask; }
  uint32_t PageAt(uint32_t handle) { return page_ + (handle & render::kArenaOffsetMask); }

  // A counted engine object (count references, no material records) with its parameter block.
  uint32_t NewEngineObject(uint16_t count) {
    const uint32_t object = NewZeroed(kParamBlock + sizeof(render::MaterialRecord));
    At<render::MaterialSet>(object).count = count;
    return object;
  }
  render::MaterialRecord& Block(uint32_t object) { return At<render::MaterialRecord>(object + kParamBlock); }
  uint16_t Count(uint32_t object) { return At<render::MaterialSet>(object).count; }

  uint32_t page_ = 0;
  uint32_t arena_ = 0;
};

}  // namespace tarn::test
