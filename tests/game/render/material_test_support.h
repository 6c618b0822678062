// What the material and texture-slot tests share: the game heap with its collector harness, an
// object directory whose load stream is a block the test writes with the material stream writer
// (its ids, then its bytes), texture records, the slot table and the residency record, and the
// heap's used bytes for "releasing everything leaves the heap as it was".
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/math/curves/curve.h"
#include "game/render/device_lock.h"
#include "game/render/resources/texture.h"
#include "game/render/texture_residency.h"
#include "game/render/texture_slot.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"
#include "tools/material_stream/material_stream_writer.h"
#include "tests/support/directory_block.h"

namespace tarn::render::test {

class MaterialTest : public tarn::test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    DeviceLockStaticInit();  // textures are destroyed under it
    dir_ = Zeroed(sizeof(core::IdRegistry));
    *core::g_object_directory = dir_;
    summary_ = Zeroed(sizeof(core::HeapSummaryRecord));
  }
  void TearDown() override {
    *g_texture_residency = 0;
    *g_texture_slot_table = 0;
    CollectorTest::TearDown();
  }

  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    return block;
  }

  // The stream's ids and bytes become the block the load stream reads (the last one's block goes).
  void SetStream(const tools::MaterialStream& s) {
    FreeStream();
    stream_ = tarn::test::DirectoryBlockPut(At<core::IdRegistry>(dir_), s.words, s.bytes);
    ASSERT_NE(stream_, 0u);
  }
  void FreeStream() {
    if (stream_ != 0) core::HeapFreeLocked(stream_);
    stream_ = 0;
  }
  uint32_t BytesLeft() {
    const core::IdRegistry& d = At<core::IdRegistry>(dir_);
    return d.payload_start + d.block_remainder - d.block_cursor;
  }

  uint32_t NewTexture(uint16_t count = 0) {
    const uint32_t t = Zeroed(kPlainTextureRecordSize);
    At<TextureRecord>(t).ref_count = count;
    return t;
  }
  uint16_t Count(uint32_t record) { return At<orvix::be<uint16_t>>(record); }

  // A slot table and an initialised residency record in the globals.
  uint32_t NewSlots() {
    *g_texture_slot_table = Zeroed(sizeof(TextureSlotTable));
    const uint32_t residency = Zeroed(sizeof(TextureResidency));
    TextureResidencyInit(residency);
    *g_texture_residency = residency;
    return residency;
  }

  uint32_t UsedBytes() {
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }

  // A curve's value at t; a constant's is the record's own word.
  float CurveAt(uint32_t curve, float t = 0.0f) {
    const math::CurveRecord& r = At<math::CurveRecord>(curve);
    if (r.kind == uint8_t(math::CurveKind::kConstant)) return std::bit_cast<float>(uint32_t(r.data));
    return math::CurveEvaluate(curve, t);
  }

  uint32_t stream_ = 0;
  uint32_t dir_ = 0;
  uint32_t summary_ = 0;
};

}  // namespace tarn::render::test
