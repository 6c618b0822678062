// Stored part buffers through the object registry: the loader's values, the slots' reader with a
// buffer that is stored and one that is not, and damaged streams refused cleanly.
#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/render/device_lock.h"
#include "game/render/object_part_buffers.h"
#include "game/render/part_slot_array.h"
#include "game/render/render_object.h"
#include "orvix/console/graphics.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/mesh_stream/mesh_stream_writer.h"

namespace tarn::render {

// A stand-in for the stored render object's reader: a fresh object whose part buffer slots come
// from the element's block.
uint32_t TestPartSlotsObjectLoad(uint32_t index) {
  {
    // The inner scope ends the stack frame before the object is made, because the length word is
    // needed for the fetch alone.
    bridge::GuestStackFrame frame;
    auto length = frame.Local<orvix::be<uint32_t>>();
    // A fetch that returns 0 ends the load before RenderObjectCreate runs, so this path has no
    // object to give back.
    if (core::RegistryBlockFetch(*core::g_object_directory, index, length.address()) == 0) return 0;
  }
  const uint32_t object = RenderObjectCreate();
  // The reader's outcome is not looked at. An object whose slot stream is refused is still
  // returned, with part_buffers at 0, and DamagedStreamsAreRefused relies on that.
  if (object != 0) ObjectPartBuffersRead(object);
  return object;
}
// Gives the host function a guest address. SetUp hands that address to the registry, which stores
// handlers as guest addresses and not as host pointers.
TARN_GUEST_FUNCTION(TestPartSlotsObjectLoad);

namespace {

// Type codes of the test archive's part buffers and objects.
constexpr uint16_t kTestPartBufferType = 0x7E60;
constexpr uint16_t kTestObjectType = 0x7E61;

class PartBufferArchiveTest : public tarn::test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    DeviceLockStaticInit();
    // The handler table is embedded in the registry record, so its guest address is the record's
    // address plus the field offset.
    const uint32_t handlers = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kTestPartBufferType, TARN_GUEST_ADDRESS(PartBufferLoad)));
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kTestObjectType, TARN_GUEST_ADDRESS(TestPartSlotsObjectLoad)));
  }
  void Add(tools::DataArchiveWriter& w, uint32_t id, uint16_t type, const tools::MaterialStream& s) {
    w.Add(id, type, std::span<const uint32_t>(s.words), s.bytes);
  }
  // Acquires the resource into a fresh slot and returns the slot's content. The slot is read after
  // the pending work has run, since that work may be what fills it. A result of 0 means that the
  // acquisition did not return 1 or that the slot stayed empty.
  uint32_t Load(uint32_t id) {
    const uint32_t slot = NewSlot();
    if (core::RegistryAcquireById(registry(), id, core::RequestState::kAddReference, 0, slot) != 1) return 0;
    core::RegistryRunPending(registry());
    return Slot(slot);
  }
  // Reads one big-endian word of the vertex buffer. The word is copied into a host integer before
  // the unlock, so the result does not depend on the mapping.
  uint32_t Value(uint32_t buffer, uint32_t i) {
    const uint32_t resource = At<GpuBufferRecord>(buffer).resource;
    const uint32_t values = orvix::console::GpuVertexBufferLock(resource, 0, 0, 0);
    const uint32_t v = At<orvix::be<uint32_t>>(values + 4 * i);
    orvix::console::GpuVertexBufferUnlock(resource);
    return v;
  }
};

TEST_F(PartBufferArchiveTest, StoredBuffersAndSlotsLoad) {
  tools::DataArchiveWriter w;
  // Three values of four bytes each give the data_length of 12 expected below.
  Add(w, 0x900, kTestPartBufferType, tools::WritePartBuffer({{0x11223344, 7, 0xFFFFFFFF}}));
  Add(w, 0x950, kTestObjectType, tools::WritePartBufferSlots({{0x900, 0x999, 0x900}}));
  ASSERT_TRUE(Open(w));
  // The test acquires the object alone and never the buffer itself, so the count of 2 at the end
  // comes from slots 0 and 2 and not from the test.
  const uint32_t object = Load(0x950);
  ASSERT_NE(object, 0u);
  const RenderObject& o = At<RenderObject>(object);
  ASSERT_NE(uint32_t(o.part_buffers), 0u);
  const uint32_t buffer = PartSlot(o.part_buffers, 0);
  ASSERT_NE(buffer, 0u);
  EXPECT_EQ(PartSlot(o.part_buffers, 1), 0u) << "0x999 is not stored";
  EXPECT_EQ(PartSlot(o.part_buffers, 2), buffer) << "one buffer for both slots";
  EXPECT_EQ(uint32_t(At<PartBuffer>(buffer).data_length), 12u);
  EXPECT_EQ(Value(buffer, 0), 0x11223344u);
  EXPECT_EQ(Value(buffer, 2), 0xFFFFFFFFu);
  EXPECT_EQ(At<GpuBufferRecord>(buffer).ref_count, 2) << "a reference per slot";
}

TEST_F(PartBufferArchiveTest, DamagedStreamsAreRefused) {
  orvix::test::LogCapture log;
  tools::DataArchiveWriter w;
  tools::PartBufferDesc cut;
  cut.values = {1, 2};
  // Overrides the stored count: the stream claims 1000 values but carries two words, 8 bytes.
  cut.count = 1000;
  Add(w, 0x901, kTestPartBufferType, tools::WritePartBuffer(cut));
  tools::PartBufferSlotsDesc short_slots;
  short_slots.buffer_ids = {0x901};
  short_slots.count = 9;
  Add(w, 0x951, kTestObjectType, tools::WritePartBufferSlots(short_slots));
  ASSERT_TRUE(Open(w));
  EXPECT_EQ(Load(0x901), 0u) << "1000 values in 8 bytes";
  const uint32_t object = Load(0x951);
  ASSERT_NE(object, 0u);
  EXPECT_EQ(uint32_t(At<RenderObject>(object).part_buffers), 0u) << "nine slots, two ids";
  // Exact counts: each damaged stream has to be reported once, not merely refused.
  EXPECT_EQ(log.Count("does not hold its 1000 values"), 1u);
  EXPECT_EQ(log.Count("9 slots, 2 ids stored"), 1u);
}

}  // namespace
}  // namespace tarn::render
