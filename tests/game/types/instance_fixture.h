// What the instance-layer tests share: the collector harness, an object directory whose load
// stream holds the bytes (and ids) a test writes with the instance stream writer, game objects
// with a model of mesh parts, GPU buffer records, and the heap's bytes in use.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/objects/game_object.h"
#include "game/render/device_lock.h"
#include "game/render/gpu_buffer.h"
#include "game/render/render_object.h"
#include "game/scene/mesh_set.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/definition_fixture.h"
#include "tools/data_archive/instance_streams.h"
#include "tests/support/directory_block.h"

namespace tarn::test {

class InstanceTest : public DefinitionTest {
 protected:
  void SetUp() override {
    DefinitionTest::SetUp();
    render::DeviceLockStaticInit();
    dir_ = Zeroed(sizeof(core::IdRegistry));
    *core::g_object_directory = dir_;
  }

  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    if (block != 0) orvix::console::GuestMemset(block, 0, size);
    return block;
  }

  // Makes bytes (after the ids, little-endian words) the block the load stream reads.
  void SetStream(const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& ids = {}) {
    const uint32_t block = tarn::test::DirectoryBlockPut(At<core::IdRegistry>(dir_), ids, bytes);
    ASSERT_NE(block, 0u);
    stream_blocks_.push_back(block);
  }
  uint32_t Consumed() {
    const core::IdRegistry& d = At<core::IdRegistry>(dir_);
    return d.block_cursor - d.payload_start;
  }
  void FreeStreams() {
    for (uint32_t block : stream_blocks_) Free(block);
    stream_blocks_.clear();
  }

  // A game object whose model has parts with these boxes (six floats each); no model for none.
  uint32_t NewObject(const std::vector<std::array<float, 6>>& boxes, uint16_t count = 1) {
    const uint32_t object = Zeroed(sizeof(objects::GameObject));
    At<objects::GameObject>(object).count = count;
    if (boxes.empty()) return object;
    const uint32_t model = Zeroed(sizeof(render::RenderObject));
    const uint32_t set = Zeroed(uint32_t(offsetof(scene::MeshSet, parts) + sizeof(scene::MeshPart) * boxes.size()));
    At<scene::MeshSet>(set).count = uint8_t(boxes.size());
    At<scene::MeshSet>(set).part_count = uint8_t(boxes.size());
    for (uint32_t i = 0; i < boxes.size(); ++i) {
      const uint32_t mesh = Zeroed(sizeof(scene::MeshResource));
      scene::MeshResource& m = At<scene::MeshResource>(mesh);
      const auto& b = boxes[i];
      m.low_x = b[0], m.low_y = b[1], m.low_z = b[2], m.high_x = b[3], m.high_y = b[4], m.high_z = b[5];
      At<scene::MeshPart>(scene::MeshPartAddress(set, i)).resource = mesh;
    }
    At<render::RenderObject>(model).mesh_set = set;
    At<objects::GameObject>(object).render = model;
    return object;
  }

  // A vertex buffer record of size bytes whose usable size is usable (size when 0).
  uint32_t NewBuffer(uint32_t size, uint32_t usable = 0) {
    const uint32_t record = Zeroed(sizeof(render::GpuBufferRecord));
    EXPECT_NE(render::GpuBufferCreateA(record, size, 0), 0u);
    At<render::GpuBufferRecord>(record).extra = usable != 0 ? usable : size;
    return record;
  }
  void FreeBuffer(uint32_t record) {
    render::GpuBufferRelease(record);
    Free(record);
  }

  uint32_t UsedBytes() {
    if (summary_ == 0) summary_ = core::NewLocked(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }

  uint32_t dir_ = 0, summary_ = 0;
  std::vector<uint32_t> stream_blocks_;
};

}  // namespace tarn::test
