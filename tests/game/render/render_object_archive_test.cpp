// Stored render objects and their part buffers through the object registry: the loader's values,
// the slots' reader with a buffer that is stored and one that is not, the stored object's fields,
// its summary, the copy of one object into another, and damaged streams refused cleanly.
#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/render/device_lock.h"
#include "game/render/mesh_set.h"
#include "game/render/object_mesh_set.h"
#include "game/render/object_part_buffers.h"
#include "game/render/part_slot_array.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "game/render/render_object_load.h"
#include "orvix/console/graphics.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/mesh_stream/mesh_stream_writer.h"

namespace tarn::render {

// A stand-in for the stored render object's reader: a fresh object whose part buffer slots come
// from the element's block.
uint32_t TestPartSlotsObjectLoad(uint32_t index) {
  {
    // The frame lives only as long as the fetch needs its length word, and is closed before the
    // object is created. A fetch that gives 0 ends the load with 0, which the registry takes as a
    // failed load.
    bridge::GuestStackFrame frame;
    auto length = frame.Local<orvix::be<uint32_t>>();
    if (core::RegistryBlockFetch(*core::g_object_directory, index, length.address()) == 0) return 0;
  }
  const uint32_t object = RenderObjectCreate();
  // The reader is given only the object, so it takes its bytes from the block that the fetch above
  // made current. Its result is not looked at: an object whose slots are refused is still
  // returned, with no part buffers.
  if (object != 0) ObjectPartBuffersRead(object);
  return object;
}
TARN_GUEST_FUNCTION(TestPartSlotsObjectLoad);

// A stand-in for the object creation entries: a fresh object read from the stored record.
uint32_t TestStoredObjectLoad(uint32_t index) {
  {
    bridge::GuestStackFrame frame;
    auto length = frame.Local<orvix::be<uint32_t>>();
    if (core::RegistryBlockFetch(*core::g_object_directory, index, length.address()) == 0) return 0;
  }
  const uint32_t object = RenderObjectCreate();
  // The full reader runs on the same kind of block as the slots' reader above, and again its
  // result does not decide whether the object is returned.
  if (object != 0) RenderObjectRead(object, 0);
  return object;
}
TARN_GUEST_FUNCTION(TestStoredObjectLoad);

// The same read into a summary record, kept in a holder that the registry can count references of.
struct TestSummaryHolder {
  orvix::be<uint16_t> refs;
  // The padding puts the id at offset 4, behind the 2-byte count at offset 0.
  uint8_t pad[2];
  orvix::be<uint32_t> id;
  RenderObjectSummary summary;
};
uint32_t TestObjectSummaryLoad(uint32_t index) {
  {
    bridge::GuestStackFrame frame;
    auto length = frame.Local<orvix::be<uint32_t>>();
    if (core::RegistryBlockFetch(*core::g_object_directory, index, length.address()) == 0) return 0;
  }
  // The holder is zeroed, so its reference count starts at 0 and the summary's fields hold nothing
  // from earlier use of the memory.
  const uint32_t holder = core::NewLockedZeroed(sizeof(TestSummaryHolder));
  if (holder != 0) {
    // The reader fills the summary in place and returns the mesh set's id, which has no field in
    // the summary and is kept beside it.
    core::GuestRef<TestSummaryHolder>(holder).id =
        RenderObjectReadSummary(holder + uint32_t(offsetof(TestSummaryHolder, summary)));
  }
  return holder;
}
TARN_GUEST_FUNCTION(TestObjectSummaryLoad);

namespace {

// Type codes of the test archive's part buffers (the game's: the loaders take part buffers of that
// kind only) and objects.
constexpr uint16_t kTestPartBufferType = kPartBufferType;
// The registry picks the loader by type code. One code per loader lets the same stored record be
// read as a whole object or as a summary, just by the type it is added with.
constexpr uint16_t kTestObjectType = 0x7E61;
constexpr uint16_t kTestStoredObjectType = 0x7E62;
constexpr uint16_t kTestSummaryType = 0x7E63;

class RenderObjectArchiveTest : public tarn::test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    // The lock has to be ready before the first load, since loading a part buffer creates a
    // graphics resource.
    DeviceLockStaticInit();
    const uint32_t handlers = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    // A type without a handler could not be loaded, so each registration is a fatal check: later
    // failures then point at the streams and not at the set-up.
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kTestPartBufferType, TARN_GUEST_ADDRESS(PartBufferLoad)));
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kTestObjectType, TARN_GUEST_ADDRESS(TestPartSlotsObjectLoad)));
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kTestStoredObjectType, TARN_GUEST_ADDRESS(TestStoredObjectLoad)));
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kTestSummaryType, TARN_GUEST_ADDRESS(TestObjectSummaryLoad)));
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kMeshSetType, TARN_GUEST_ADDRESS(MeshSetRead)));
  }
  void Add(tools::DataArchiveWriter& w, uint32_t id, uint16_t type, const tools::MaterialStream& s) {
    w.Add(id, type, std::span<const uint32_t>(s.words), s.bytes);
  }
  // A request only queues the work, so the pending run has to come before the slot is read. A
  // result of 0 can mean that the request was turned down or that the loader gave nothing. The
  // reference taken belongs to the slot.
  uint32_t Load(uint32_t id, uint32_t flags = 0) {
    const uint32_t slot = NewSlot();
    if (core::RegistryAcquireById(registry(), id, core::RequestState::kAddReference | flags, 0, slot) != 1) return 0;
    core::RegistryRunPending(registry());
    return Slot(slot);
  }
  // The values are read back through a lock on the vertex buffer, the way a user of the buffer
  // sees them. The value is copied out before the unlock, after which the pointer must not be
  // used.
  uint32_t Value(uint32_t buffer, uint32_t i) {
    const uint32_t resource = At<GpuBufferRecord>(buffer).resource;
    const uint32_t values = orvix::console::GpuVertexBufferLock(resource, 0, 0, 0);
    const uint32_t v = At<orvix::be<uint32_t>>(values + 4 * i);
    orvix::console::GpuVertexBufferUnlock(resource);
    return v;
  }
};

TEST_F(RenderObjectArchiveTest, StoredBuffersAndSlotsLoad) {
  tools::DataArchiveWriter w;
  Add(w, 0x900, kTestPartBufferType, tools::WritePartBuffer({.values = {0x11223344, 7, 0xFFFFFFFF}}));
  // The id that is not stored stands between two uses of the same buffer. This shows that a
  // missing buffer leaves its slot empty without shifting the ones behind it.
  Add(w, 0x950, kTestObjectType, tools::WritePartBufferSlots({.buffer_ids = {0x900, 0x999, 0x900}}));
  ASSERT_TRUE(Open(w));
  const uint32_t object = Load(0x950);
  ASSERT_NE(object, 0u);
  const RenderObject& o = At<RenderObject>(object);
  ASSERT_NE(uint32_t(o.part_buffers), 0u);
  const uint32_t buffer = PartSlot(o.part_buffers, 0);
  ASSERT_NE(buffer, 0u);
  EXPECT_EQ(PartSlot(o.part_buffers, 1), 0u) << "0x999 is not stored";
  EXPECT_EQ(PartSlot(o.part_buffers, 2), buffer) << "one buffer for both slots";
  // Three values of 4 bytes each make 12.
  EXPECT_EQ(uint32_t(At<PartBuffer>(buffer).extra), 12u);
  EXPECT_EQ(Value(buffer, 0), 0x11223344u);
  EXPECT_EQ(Value(buffer, 2), 0xFFFFFFFFu);
  EXPECT_EQ(At<GpuBufferRecord>(buffer).ref_count, 2) << "a reference per slot";
}

TEST_F(RenderObjectArchiveTest, DamagedStreamsAreRefused) {
  orvix::test::LogCapture log;
  tools::DataArchiveWriter w;
  tools::PartBufferDesc cut;
  cut.values = {1, 2};
  // The count is set apart from the values, so the header promises 1000 values, or 4000 bytes,
  // while only two follow. The loader must compare the two before it copies anything.
  cut.count = 1000;
  Add(w, 0x901, kTestPartBufferType, tools::WritePartBuffer(cut));
  tools::PartBufferSlotsDesc short_slots;
  short_slots.buffer_ids = {0x901};
  short_slots.count = 9;
  Add(w, 0x951, kTestObjectType, tools::WritePartBufferSlots(short_slots));
  ASSERT_TRUE(Open(w));
  EXPECT_EQ(Load(0x901), 0u) << "1000 values in 8 bytes";
  // The object itself loads, because a refused slot list is not a failure of the whole object. It
  // must then have no slot array at all, and not one filled halfway.
  const uint32_t object = Load(0x951);
  ASSERT_NE(object, 0u);
  EXPECT_EQ(uint32_t(At<RenderObject>(object).part_buffers), 0u) << "nine slots, two ids";
  EXPECT_EQ(log.Count("does not hold its 1000 values"), 1u);
  EXPECT_EQ(log.Count("9 slots, 2 ids stored"), 1u);
}

TEST_F(RenderObjectArchiveTest, StoredObjectsLoadTheirFieldsAndMeshSet) {
  constexpr uint32_t kHolds = RenderObjectFlags::kHoldsByte, kLinked = RenderObjectFlags::kLightLinked;
  constexpr uint32_t kFade = RenderObjectFlags::kKeepFade, kExtra = RenderObjectFlags::kExtra;
  tools::DataArchiveWriter w;
  tools::MeshSetDesc set;
  set.count = 1;
  set.parts.resize(1);
  Add(w, 0x800, kMeshSetType, tools::WriteMeshSet(set));
  // The mask columns fit a stored mask whose high byte is inverted on loading: 0xFFFF becomes
  // 0x00FF, 0x0000 becomes 0xFF00 and 0xFF00 becomes 0. The fade of 0.25 is written for each case,
  // but it survives only in the one with format 1 and the keep-fade flag. The others end at 1.0.
  struct Case {
    const char* name;
    uint32_t format, flags;
    uint16_t stored_mask, mask;
    float fade;
  } cases[] = {
      {"a mask of 0xFFFF", 1, 0, 0xFFFF, 0x00FF, 1.0f},
      {"a mask of 0", 1, 0, 0x0000, 0xFF00, 1.0f},
      {"format 0 skips the stored fade", 0, kLinked, 0xFF00, 0, 1.0f},
      {"a fade kept", 1, kLinked | kFade, 0xFF00, 0, 0.25f},
      {"no fade without 0x2000", 1, kLinked, 0xFF00, 0, 1.0f},
      {"held byte, extra record and pose", 1, kHolds | kExtra | RenderObjectFlags::kPose, 0xFF00, 0, 1.0f},
  };
  // Ids are given out in the order of the cases, from 0x960 to 0x965. The second loop starts at
  // the same number, so the table must be walked in the same order both times.
  uint32_t id = 0x960;
  for (const Case& c : cases) {
    tools::RenderObjectDesc d;
    d.format = c.format;
    d.flags = c.flags;
    d.level = 3;
    d.light_mask = c.stored_mask;
    // All six objects name the one mesh set stored above, so the assigned set can be checked in
    // each case.
    d.mesh_set_id = 0x800;
    d.held_default = 9;
    d.fade = 0.25f;
    d.extra_floats = {2.0f, 3.0f, 4.0f};
    d.extra_bytes = {1, 2, 3, 4};
    d.extra_words = {5, 6, 7, 8};
    Add(w, id++, kTestStoredObjectType, tools::WriteRenderObject(d));
  }
  ASSERT_TRUE(Open(w));
  id = 0x960;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Unkeyed: in the program a render object is part of its game object, never a record the
    // registry built itself, and its reassignment refuses to run on one.
    const uint32_t object = Load(id++, core::RequestState::kUnkeyed);
    ASSERT_NE(object, 0u);
    // Load has already run the queue once. Reading the object defers the assignment of its mesh
    // set, so the queue is run again before mesh_set is compared.
    core::RegistryRunPending(registry());
    const RenderObject& o = At<RenderObject>(object);
    EXPECT_EQ(o.light_mask, c.mask);
    EXPECT_EQ(float(o.fade), c.fade);
    EXPECT_EQ(o.level_shown, 3);
    EXPECT_EQ(uint32_t(o.options), c.flags);
    ASSERT_NE(uint32_t(o.assigned_mesh_set), 0u);
    EXPECT_EQ(uint32_t(o.mesh_set), uint32_t(o.assigned_mesh_set)) << "the deferred call assigned the set";
    if (c.flags & kHolds) {
      EXPECT_EQ(o.held_byte, 9);
      ASSERT_NE(uint32_t(o.extra), 0u);
      // The last of the three floats, of the four bytes and of the four words are checked. A
      // reader that skipped or misplaced a field earlier in the record would get at least one of
      // them wrong.
      EXPECT_EQ(float(At<ObjectExtraRecord>(o.extra).extra_scale), 4.0f);
      EXPECT_EQ(At<ObjectExtraRecord>(o.extra).bytes14[1], 4);
      EXPECT_EQ(uint32_t(At<ObjectExtraRecord>(o.extra).extra_words[3]), 8u);
    }
  }
}

TEST_F(RenderObjectArchiveTest, ASummaryCountsTheMissingBuffers) {
  tools::DataArchiveWriter w;
  Add(w, 0x900, kTestPartBufferType, tools::WritePartBuffer({.values = {1}}));
  tools::RenderObjectDesc d;
  // Five flags are stored, but the summary is expected to keep only two of them. The part buffers
  // show up as a count and an array instead.
  d.flags = RenderObjectFlags::kPartBuffers | RenderObjectFlags::kHoldsByte | RenderObjectFlags::kExtra |
            RenderObjectFlags::kLightLinked | RenderObjectFlags::kKeepFade;
  // No mesh set with this id is in the archive. The summary still loads, since it reports the id
  // and does not need the set itself.
  d.mesh_set_id = 0x1234;
  d.held_default = 6;
  d.light_mask = 0xFFFF;
  d.part_buffers.buffer_ids = {0x900, 0x998, 0x999};
  Add(w, 0x970, kTestSummaryType, tools::WriteRenderObject(d));
  ASSERT_TRUE(Open(w));
  const uint32_t holder = Load(0x970);
  ASSERT_NE(holder, 0u);
  core::RegistryRunPending(registry());
  const RenderObjectSummary& s = At<TestSummaryHolder>(holder).summary;
  EXPECT_EQ(uint32_t(At<TestSummaryHolder>(holder).id), 0x1234u) << "the mesh set's id";
  EXPECT_EQ(uint32_t(s.summary_flags), RenderObjectFlags::kHoldsByte | RenderObjectFlags::kLightLinked);
  EXPECT_EQ(s.light_mask, 0x00FF);
  EXPECT_EQ(s.held_default, 6);
  EXPECT_EQ(s.part_count, 3);
  // Of the three ids only 0x900 is stored, so two are missing. The array keeps a place for each
  // id: entry 0 is filled and entry 2, at byte 8, is zero.
  EXPECT_EQ(s.missing, 2);
  ASSERT_NE(uint32_t(s.buffers), 0u);
  EXPECT_NE(uint32_t(At<orvix::be<uint32_t>>(s.buffers)), 0u);
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(s.buffers + 8)), 0u);
}

TEST_F(RenderObjectArchiveTest, ACopyTakesTheSourcesLooks) {
  const uint32_t set = MeshSetCreate(1, 1);
  // The count is set by hand so that the test owns one reference. The set then outlives both
  // objects and its count can still be read after they are destroyed.
  At<MeshSet>(set).ref_count = 1;
  const uint32_t source = RenderObjectCreate(), target = RenderObjectCreate();
  ObjectAssignMeshSet(source, set);
  // The separate flag is given to the source on purpose, as it is the one flag that the copy must
  // not take over.
  ObjectListUpdate(source, RenderObjectFlags::kPose | RenderObjectFlags::kKeepFade | RenderObjectFlags::kLightLinked |
                               RenderObjectFlags::kSeparate);
  ObjectListPendingUpdate(source, 1);
  At<RenderObject>(source).fade = 0.5f;
  At<RenderObject>(source).light_mask = 0x0F0F;
  At<RenderObject>(source).level_wanted = 2;
  // The options hold the bits 0x60 along with kOptionA, and only kOptionA may reach the target.
  At<RenderObject>(source).options = 0x60 | RenderObjectFlags::kOptionA;
  // The target is the first argument and the source the second.
  ObjectListRebuild(target, source);
  const RenderObject& t = At<RenderObject>(target);
  EXPECT_EQ(uint32_t(t.mesh_set), set);
  EXPECT_EQ(uint32_t(t.assigned_mesh_set), set);
  // Each object holds the set in both mesh_set and assigned_mesh_set, so two objects make four
  // references and the test's own makes five.
  EXPECT_EQ(At<MeshSet>(set).ref_count, 5) << "two objects, two slots each, and the test";
  EXPECT_EQ(uint32_t(t.flags) & RenderObjectFlags::kSeparate, 0u);
  EXPECT_TRUE(t.flags & RenderObjectFlags::kPose);
  EXPECT_EQ(uint32_t(t.options), RenderObjectFlags::kOptionA);
  EXPECT_EQ(float(t.fade), 0.5f);
  EXPECT_EQ(t.light_mask, 0x0F0F);
  EXPECT_EQ(t.level_wanted, 2);
  ASSERT_NE(uint32_t(t.pose), 0u);
  EXPECT_EQ(At<PoseRecord>(t.pose).part_slots, 1);
  // Copying again finds the same set in place. Taking new references without dropping the old ones
  // would raise the count to 7.
  ObjectListRebuild(target, source);
  EXPECT_EQ(At<MeshSet>(set).ref_count, 5) << "equal sets keep their counts";
  for (uint32_t o : {source, target}) {
    // Destroying an object gives back what it holds but not its own memory, so the free is a
    // separate step and has to come second.
    RenderObjectDestroy(o);
    core::HeapFreeLocked(o);
  }
  // Only the test's reference is left, which shows that both objects returned their two. The
  // release after it gives up the last one.
  EXPECT_EQ(At<MeshSet>(set).ref_count, 1);
  MeshSetRelease(set);
}

}  // namespace
}  // namespace tarn::render
