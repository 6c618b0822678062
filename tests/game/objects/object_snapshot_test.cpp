// Object snapshot packets in the frame arena's page: ordinary objects, lights and the light index,
// render objects with their attachments and pose, the limits that refuse a packet, the appended
// copies, and the queued reference assignments.
#include "game/objects/object_snapshot.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/core/step_order_log.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/object_light_links.h"
#include "game/render/pose_record.h"
#include "game/scene/mesh_parts.h"
#include "game/scene/shadows/lighting_record.h"
#include "tests/support/frame_arena_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::objects {
namespace {

using Bits = ObjectTypeBits;
using orvix::be;

// Guest locations of two big-endian floats, which SetUp fills with 0 and 1 before any packet is
// written.
constexpr uint32_t kTitleZero = 0x8209A474, kTitleOne = 0x8209A484;
// The first packet starts at a nonzero page offset, so an offset taken for a handle, or counted
// from the wrong base, shows up in the comparisons.
constexpr uint32_t kStart = 0x100;
// Marks a light-index slot that names no packet. It differs from the 0 that ObjectSnapshotWrite
// returns when it refuses a packet.
constexpr uint32_t kNoPacket = 0xFFFFFFFF;
constexpr uint32_t kPacket = sizeof(ObjectSnapshotPacket);  // the render object copy's attachments follow it

// Handles returned by the snapshot calls are kTag combined with a page offset; PageAt turns one
// into an address. The helpers build live objects by hand and read packets back through their
// handles, so a test can compare the copy with the live record.
class ObjectSnapshotTest : public test::FrameArenaTest {
 protected:
  void SetUp() override {
    test::FrameArenaTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so this check stops the
    // writes below from touching memory that was not set up.
    if (HasFatalFailure()) return;
    At<be<float>>(kTitleZero) = 0.0f;
    At<be<float>>(kTitleOne) = 1.0f;
    A().cursor = kTag | kStart;
  }

  // A game object with the type word's records made by hand: a position or a matrix, bounds.
  uint32_t NewGameObject(uint32_t type) {
    // Builds the records directly instead of through the type word, so no implied bits are added.
    // The full-transform bit is tested first because an object with both bits has a matrix, not a
    // bare position.
    const uint32_t object = NewZeroed(sizeof(GameObject));
    GameObject& o = Object(object);
    o.type = type;
    if (type & Bits::kFullTransform) {
      o.transform = NewZeroed(sizeof(math::Matrix44));
      // The elements run from 1 to 16, all different, so a swapped row or column would show; the
      // position row is 13, 14, 15, 16.
      for (uint32_t i = 0; i < 16; ++i) Matrix(object).m[i / 4][i % 4] = float(i + 1);
    } else if (type & Bits::kPlaced) {
      o.transform = NewZeroed(sizeof(math::Vec3));
      At<math::Vec3>(o.transform) = math::Vec3{1.0f, 2.0f, 3.0f};
    }
    if (type & Bits::kBoundsBox) SetBounds(object).world = math::Aabb{{-1.0f, -2.0f, -3.0f}, {4.0f, 5.0f, 6.0f}};
    return object;
  }
  uint32_t NewLight(uint16_t slot) {
    const uint32_t light = NewZeroed(sizeof(render::LoadedRecord));
    At<render::LoadedRecord>(light).slot = slot;
    At<render::LoadedRecord>(light).intensity = 2.5f;
    // A marker rather than a real matrix: the copy must point elsewhere and the live record must
    // still hold this value afterwards.
    At<render::LoadedRecord>(light).matrix = 0x1234;
    return light;
  }
  uint32_t NewLightObject(uint32_t light) {
    const uint32_t object = NewGameObject(Bits::kPlaced | Bits::kLoadedRecord | Bits::kExtension | Bits::kBoundsBox);
    Extension(object).loaded_record = light;
    return object;
  }
  // A render object drawn at a position, with a sort byte the copy must keep.
  uint32_t NewRender(uint32_t object) {
    const uint32_t render = NewZeroed(sizeof(render::RenderObject));
    // Two flags with different fates: the copy drops kPositionOnly, because its packet always
    // holds a matrix, and keeps 0x1.
    At<render::RenderObject>(render).flags = render::RenderObjectFlags::kPositionOnly | 0x1;
    At<render::RenderObject>(render).held_byte = 0x5A;
    At<render::RenderObject>(render).transform = 0x4444;
    Object(object).render = render;
    return render;
  }
  uint32_t LightIndex(uint32_t i) { return At<be<uint32_t>>(A().light_index.data + 4 * i); }
  // Collects the entries up to the current count, so one comparison checks the length, the order
  // and the gaps together.
  std::vector<uint32_t> LightIndexEntries() {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < A().light_index.count; ++i) v.push_back(LightIndex(i));
    return v;
  }
  SnapshotPacketHead& Head(uint32_t h) { return At<SnapshotPacketHead>(PageAt(h)); }
  render::RenderObject& Part(uint32_t h) { return At<ObjectSnapshotPacket>(PageAt(h)).render_part; }
  uint32_t ObjectListCount() { return A().object_list.count; }
};

TEST_F(ObjectSnapshotTest, AnObjectWithAPositionGetsTheIdentityWithItsPositionRow) {
  const uint32_t object = NewGameObject(Bits::kPlaced);
  const uint32_t h = ObjectSnapshotWrite(arena_, object);
  ASSERT_EQ(h, kTag | kStart);
  const SnapshotPacketHead& p = Head(h);
  EXPECT_EQ(p.tag, 0x4741u);
  EXPECT_EQ(p.flags, 0x1u);
  const float expected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(float(p.matrix.m[r][c]), expected[r][c]) << r << "," << c;
  EXPECT_EQ(float(p.box.max.z), 0.0f);
  // 92 bytes is a 4-byte head of tag and flags, the 64-byte matrix at +4 and the 24-byte box at
  // +68. The box takes its room even when the object has none, and is then zero.
  EXPECT_EQ(A().cursor, kTag | (kStart + 92));
  ASSERT_EQ(ObjectListCount(), 1u);
  EXPECT_EQ(At<be<uint32_t>>(A().object_list.data), object);
}

TEST_F(ObjectSnapshotTest, AFullTransformAndABoxAreCopied) {
  const uint32_t object = NewGameObject(Bits::kPlaced | Bits::kFullTransform | Bits::kBoundsBox | Bits::kPartsObject);
  const uint32_t h = ObjectSnapshotWrite(arena_, object);
  const SnapshotPacketHead& p = Head(h);
  // Head flags: 0x1 for the transform, 0x2 for the box and 0x8 for a parts object, which adds no
  // bytes to the packet. The render-object packet further down adds 0x4.
  EXPECT_EQ(p.flags, 0x1u | 0x2u | 0x8u);
  EXPECT_EQ(std::memcmp(&p.matrix, &Matrix(object), sizeof(math::Matrix44)), 0);
  EXPECT_EQ(std::memcmp(&p.box, &At<ObjectBounds>(Object(object).bounds).world, sizeof(math::Aabb)), 0);
  EXPECT_EQ(A().cursor, kTag | (kStart + 92));
}

// A light's packet is 284 bytes, the 92-byte head and 192 for the light's copy, and the index
// names the copy, hence handle + 92. Slot 2 comes first and makes the count 3, slot 3 extends it
// to 4, and slot 1 then fills a gap without growing it.
TEST_F(ObjectSnapshotTest, LightPacketsFillTheLightIndex) {
  orvix::test::LogCapture log;
  const uint32_t a = NewLight(2), b = NewLight(3), c = NewLight(1), far = NewLight(kListCapacity);
  const uint32_t ha = ObjectSnapshotWrite(arena_, NewLightObject(a));
  EXPECT_EQ(LightIndexEntries(), (std::vector<uint32_t>{kNoPacket, kNoPacket, ha + 92})) << "a gap is filled";
  const uint32_t hb = ObjectSnapshotWrite(arena_, NewLightObject(b));
  EXPECT_EQ(hb, ha + 284);
  EXPECT_EQ(LightIndexEntries(), (std::vector<uint32_t>{kNoPacket, kNoPacket, ha + 92, hb + 92}))
      << "an index equal to the count extends it by one";
  const uint32_t hc = ObjectSnapshotWrite(arena_, NewLightObject(c));
  EXPECT_EQ(LightIndexEntries(), (std::vector<uint32_t>{kNoPacket, hc + 92, ha + 92, hb + 92}));
  const uint32_t hfar = ObjectSnapshotWrite(arena_, NewLightObject(far));
  EXPECT_NE(hfar, 0u) << "the packet is written; only the index cannot name it";
  EXPECT_EQ(A().light_index.count, 4u);
  EXPECT_EQ(log.Count("past the index's 8 entries"), 1u);

  const LightSnapshotPacket& p = At<LightSnapshotPacket>(PageAt(ha));
  EXPECT_EQ(p.head.tag, 0x4C49u);
  EXPECT_EQ(p.head.flags, 0x1u) << "a light's packet has no box";
  // The copy's matrix pointer is redirected to the matrix in its own packet, so it no longer
  // depends on the live light.
  EXPECT_EQ(p.light.matrix, PageAt(ha) + 4);
  EXPECT_EQ(p.light.slot, 2u);
  EXPECT_FLOAT_EQ(float(p.light.intensity), 2.5f);
  EXPECT_EQ(At<render::LoadedRecord>(a).matrix, 0x1234u) << "the live light is left alone";
  EXPECT_EQ(ObjectListCount(), 4u);
}

// The type bit alone decides the packet's size, so the full 284 bytes are taken. With no record
// there is no slot number to index by, and the index stays empty.
TEST_F(ObjectSnapshotTest, ALightWithoutARecordGetsAnEmptyCopyAndNoIndexEntry) {
  const uint32_t object = NewGameObject(Bits::kPlaced | Bits::kLoadedRecord);
  const uint32_t h = ObjectSnapshotWrite(arena_, object);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(At<LightSnapshotPacket>(PageAt(h)).light.matrix, 0u);
  EXPECT_EQ(A().light_index.count, 0u);
  EXPECT_EQ(A().cursor, kTag | (kStart + 284));
}

TEST_F(ObjectSnapshotTest, AttachmentsPointAtThisFramesLightCopies) {
  const uint32_t lit = NewLight(2), unlit = NewLight(5);
  // The light has to be written before the object it lights: the link is redirected through the
  // index, which knows only the packets already written this frame.
  const uint32_t hl = ObjectSnapshotWrite(arena_, NewLightObject(lit));
  const uint32_t object = NewGameObject(Bits::kPlaced | Bits::kFullTransform | Bits::kRenderObject | Bits::kBoundsBox);
  const uint32_t render = NewRender(object);
  render::RenderObject& r = At<render::RenderObject>(render);
  r.flags = r.flags | render::RenderObjectFlags::kLightList;
  r.light_count = 2;
  // Capacity exceeds the count on purpose: two links of 8 bytes are copied, so the cursor moves 16
  // bytes past the packet and not 64.
  r.light_capacity = 8;
  r.lights = NewZeroed(8 * sizeof(render::LightLink));
  At<render::LightLink>(r.lights) = {1.5f, lit};
  At<render::LightLink>(r.lights + 8) = {2.5f, unlit};

  const uint32_t h = ObjectSnapshotWrite(arena_, object);
  ASSERT_EQ(h, hl + 284);
  EXPECT_EQ(Head(h).flags, 0x7u);
  const render::RenderObject& part = Part(h);
  EXPECT_EQ(part.flags, render::RenderObjectFlags::kLightList | 0x1) << "the copy draws the packet's matrix";
  EXPECT_EQ(part.held_byte, 0x5Au);
  EXPECT_EQ(part.transform, PageAt(h) + 4);
  EXPECT_EQ(part.bounds, PageAt(h) + 68);
  ASSERT_EQ(part.lights, PageAt(h) + kPacket);
  const render::LightLink* links = &At<render::LightLink>(part.lights);
  EXPECT_FLOAT_EQ(float(links[0].distance_squared), 1.5f);
  EXPECT_EQ(links[0].light, PageAt(hl) + 92) << "a light with a packet is named by its copy";
  EXPECT_EQ(links[1].light, unlit) << "a light without a packet keeps its record";
  // The signature is the XOR of the light words as they stand in the copied links. It is worked
  // out after the redirection, so it differs from one made from the live links.
  EXPECT_EQ(part.light_signature, (PageAt(hl) + 92) ^ unlit);
  EXPECT_EQ(A().cursor, kTag | ((h & render::kArenaOffsetMask) + kPacket + 16));
  EXPECT_EQ(At<render::LightLink>(r.lights).light, lit) << "the live links are left alone";
  EXPECT_EQ(r.transform, 0x4444u);
}

// The pose is brought up to its mesh set first, and this changes the live record: two nodes become
// three. The record and its arrays then follow the packet in order: 24 bytes, 3 * 64 = 192 of node
// matrices, 64 of part matrices and 20 of units.
TEST_F(ObjectSnapshotTest, APoseIsCopiedWithItsArraysAfterItsNodesFollowTheMeshSet) {
  const uint32_t object = NewGameObject(Bits::kPlaced | Bits::kRenderObject);
  const uint32_t render = NewRender(object);
  const uint32_t pose = NewZeroed(sizeof(render::PoseRecord));
  render::PoseRecord& live = At<render::PoseRecord>(pose);
  live.node_count = 2;
  live.part_slots = 1;
  live.unit_count = 3;
  live.unit_capacity = 4;
  live.node_matrices = NewZeroed(2 * 64);
  live.part_matrices = NewZeroed(64);
  // A marker for an array that the snapshot does not follow; it is compared as a pointer and never
  // read through.
  live.part_weights = 0x7777;
  live.units = NewZeroed(4 * 6);
  for (uint32_t i = 0; i < 32; ++i) At<be<float>>(live.node_matrices + 4 * i) = float(i);
  At<be<float>>(live.part_matrices) = 42.0f;
  // Fills the whole capacity of 24 bytes, though three units use just 18, so copying by capacity
  // would put 19 where the padding should be 0.
  for (uint32_t i = 0; i < 24; ++i) At<uint8_t>(live.units + i) = uint8_t(i + 1);
  render::RenderObject& r = At<render::RenderObject>(render);
  r.flags = r.flags | render::RenderObjectFlags::kPose;
  r.pose = pose;
  // The mesh set's node table has three nodes: the pose grows to them before it is copied.
  const uint32_t set = NewZeroed(sizeof(render::MeshSet));
  const uint32_t nodes = NewZeroed(sizeof(render::NodeTable));
  At<render::NodeTable>(nodes).node_count = 3;
  At<render::MeshSet>(set).node_table = nodes;
  r.mesh_set = set;

  const uint32_t h = ObjectSnapshotWrite(arena_, object);
  ASSERT_NE(h, 0u);
  const uint32_t base = PageAt(h);
  const render::RenderObject& part = Part(h);
  EXPECT_EQ(part.bounds, 0u) << "without a box";
  ASSERT_EQ(part.pose, base + kPacket);
  const render::PoseRecord& copy = At<render::PoseRecord>(part.pose);
  const render::PoseRecord& now = At<render::PoseRecord>(pose);
  EXPECT_EQ(now.node_count, 3u);
  EXPECT_EQ(copy.node_count, 3u);
  EXPECT_EQ(copy.node_matrices, base + kPacket + 24);
  // Compares with the array that the live pose names after the write, since growing from 128 to
  // 192 bytes may have moved it.
  EXPECT_EQ(std::memcmp(&At<uint8_t>(copy.node_matrices), &At<uint8_t>(now.node_matrices), 3 * 64), 0);
  EXPECT_EQ(copy.part_matrices, base + kPacket + 24 + 192);
  EXPECT_FLOAT_EQ(float(At<be<float>>(copy.part_matrices)), 42.0f);
  EXPECT_EQ(copy.part_weights, 0x7777u) << "arrays the snapshot does not copy keep their pointers";
  EXPECT_EQ(copy.units, base + kPacket + 24 + 192 + 64);
  for (uint32_t i = 0; i < 18; ++i) EXPECT_EQ(At<uint8_t>(copy.units + i), i + 1) << i;
  EXPECT_EQ(At<be<uint16_t>>(copy.units + 18), 0u) << "the units' copy is padded with zeros";
  EXPECT_EQ(A().cursor, kTag | ((h & render::kArenaOffsetMask) + kPacket + 24 + 192 + 64 + 20));
  EXPECT_EQ(r.pose, pose);
}

// The draws read the object's working lighting record from the packet: a copy of it follows the
// packet, and the loaded record, which no draw reads, is not named.
TEST_F(ObjectSnapshotTest, TheWorkingLightingRecordIsCopiedAfterThePacket) {
  const uint32_t object = NewGameObject(Bits::kPlaced | Bits::kRenderObject);
  const uint32_t render = NewRender(object);
  const uint32_t loaded = NewZeroed(sizeof(scene::LightingRecord));
  const uint32_t working = NewZeroed(sizeof(scene::LightingRecord));
  // A pattern of bytes (3, 10, 17 and so on, wrapping from 255 to 6) with no repeat within 256, so
  // a shifted or partial copy does not match. The loaded record stays zero and so cannot pass for
  // it.
  for (uint32_t i = 0; i < sizeof(scene::LightingRecord); ++i) At<uint8_t>(working + i) = uint8_t(i * 7 + 3);
  At<render::RenderObject>(render).lighting_loaded = loaded;
  At<render::RenderObject>(render).lighting = working;

  const uint32_t h = ObjectSnapshotWrite(arena_, object);
  ASSERT_NE(h, 0u);
  const render::RenderObject& part = Part(h);
  EXPECT_EQ(part.lighting_loaded, 0u);
  ASSERT_EQ(part.lighting, PageAt(h) + kPacket);
  EXPECT_EQ(std::memcmp(&At<uint8_t>(part.lighting), &At<uint8_t>(working), sizeof(scene::LightingRecord)), 0);
  EXPECT_EQ(A().cursor, kTag | ((h & render::kArenaOffsetMask) + kPacket + sizeof(scene::LightingRecord)));
  EXPECT_EQ(At<render::RenderObject>(render).lighting, working) << "the live object keeps its records";
  EXPECT_EQ(At<render::RenderObject>(render).lighting_loaded, loaded);
}

// A refusal leaves nothing behind: the return is 0, and the cursor and the list count stay as they
// were. The space for the attachments therefore has to be settled before either is advanced.
TEST_F(ObjectSnapshotTest, APacketThatMeetsALimitIsNotWritten) {
  struct Case {
    const char* name;
    uint32_t cursor_offset;
    uint32_t list_count;
    bool attachments;
    const char* logged;
  };
  const Case cases[] = {
      {"the object list is full", kStart, kListCapacity, false, "the object list is full"},
      {"the packet passes the page", kPageBytes - 200, 0, false, "pass the arena page's end"},
      {"its attachments pass the page", kPageBytes - kPacket - 4, 0, true, "pass the arena page's end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvix::test::LogCapture log;
    const uint32_t object = NewGameObject(Bits::kPlaced | Bits::kRenderObject);
    const uint32_t render = NewRender(object);
    // In the last case the packet itself fits with 4 bytes to spare, but two links need 16. The
    // flags lack kLightList here; the count and the pointer are enough for the links to be
    // counted.
    if (c.attachments) {
      At<render::RenderObject>(render).light_count = 2;
      At<render::RenderObject>(render).light_capacity = 2;
      At<render::RenderObject>(render).lights = NewZeroed(2 * sizeof(render::LightLink));
    }
    A().cursor = kTag | c.cursor_offset;
    A().object_list.count = c.list_count;
    EXPECT_EQ(ObjectSnapshotWrite(arena_, object), 0u);
    EXPECT_EQ(A().cursor, kTag | c.cursor_offset);
    EXPECT_EQ(ObjectListCount(), c.list_count);
    EXPECT_EQ(log.Count(c.logged), 1u);
  }
}

TEST_F(ObjectSnapshotTest, AnAppendedCopyIsPaddedToWholeWords) {
  const uint32_t source = NewZeroed(8);
  std::memcpy(&At<uint8_t>(source), "ABCDEFGH", 8);
  // Fills the target with 0xFF first, so the two zero bytes of padding are seen to be written and
  // the byte after them is seen to be untouched.
  orvix::console::GuestMemset(page_ + 0x200, 0xFF, 16);
  // Six bytes round up to eight, so the returned cursor is 0x208. The G and H that follow in the
  // source must not be copied.
  EXPECT_EQ(SnapshotAppendCopy(arena_, kTag | 0x200, source, 6), kTag | 0x208);
  EXPECT_EQ(std::memcmp(&At<uint8_t>(page_ + 0x200), "ABCDEF\0\0", 8), 0);
  EXPECT_EQ(At<uint8_t>(page_ + 0x208), 0xFFu);
  orvix::test::LogCapture log;
  // Four bytes remain in the page and the padded copy needs eight, so the call returns 0 instead
  // of a new cursor.
  EXPECT_EQ(SnapshotAppendCopy(arena_, kTag | (kPageBytes - 4), source, 6), 0u);
  EXPECT_EQ(log.Count("pass the arena page's end"), 1u);
}

// Sets up a render object whose mesh set has two parts with empty element arrays. A queue entry
// names that holder, a part, a slot and the object to store there.
class SnapshotQueueTest : public ObjectSnapshotTest {
 protected:
  void SetUp() override {
    ObjectSnapshotTest::SetUp();
    if (HasFatalFailure()) return;
    core::StepOrderLogInstall(&calls_);
    // The parts lie directly behind the mesh set's header, so one allocation has to hold the
    // header and both of them.
    set_ = NewZeroed(render::kMeshSetHeaderSize + 2 * sizeof(render::MeshPart));
    At<render::MeshSet>(set_).part_count = 2;
    holder_ = NewZeroed(sizeof(render::RenderObject));
    At<render::RenderObject>(holder_).mesh_set = set_;
  }
  void TearDown() override {
    // The log points at a member of this fixture, so it is uninstalled before the fixture goes
    // away.
    core::StepOrderLogInstall(nullptr);
    ObjectSnapshotTest::TearDown();
  }
  // Writes from the first entry and sets the count, so a second call replaces the queue. A test
  // that wants another count or capacity must set it afterwards.
  void Queue(std::initializer_list<render::FrameArenaQueueEntry> entries) {
    uint32_t i = 0;
    for (const auto& e : entries) A().queue[i++] = e;
    A().queue_count = i;
  }
  render::MeshPart& MeshPart(uint32_t i) { return At<render::MeshPart>(render::MeshPartAddress(set_, i)); }
  // Looks up the element array on every call because applying the queue can grow it and so move
  // it.
  uint32_t Element(uint32_t part, uint32_t slot) { return At<be<uint32_t>>(MeshPart(part).elements + 4 * slot); }

  uint32_t set_ = 0;
  uint32_t holder_ = 0;
  std::vector<core::StepOrderEntry> calls_;
};

TEST_F(SnapshotQueueTest, QueuedObjectsGoIntoTheirSlotsWithAReference) {
  orvix::test::LogCapture log;
  // The argument is the starting reference count. Object a goes 1, 2, 3 as two slots take it and
  // back to 2 when part 1 lets go; b goes from 2 to 3 and back to 2 when a replaces it.
  const uint32_t a = NewEngineObject(1), b = NewEngineObject(2);
  // The first four entries are valid and applied in order. The last three name a part past the two
  // that exist, a slot too high to accept and a null holder; they are skipped without stopping the
  // run.
  Queue({{holder_, 1, 3, a}, {holder_, 0, 0, b}, {holder_, 0, 0, a}, {holder_, 1, 3, 0}, {holder_, 2, 0, a},
         {holder_, 0, 300, a}, {0, 0, 0, a}});
  SnapshotApplyQueuedRefs();
  EXPECT_EQ(MeshPart(1).element_count, 4u) << "the part's array grows to the slot";
  EXPECT_EQ(Element(1, 3), 0u) << "a null object empties the slot and releases what it held";
  EXPECT_EQ(MeshPart(0).element_count, 1u);
  EXPECT_EQ(Element(0, 0), a) << "a later entry replaces the earlier one and releases it";
  EXPECT_EQ(Count(a), 2u) << "one reference for the slot that holds it";
  EXPECT_EQ(Count(b), 2u);
  EXPECT_EQ(log.Count("SnapshotApplyQueuedRefs: no slot"), 1u)
      << "a missing part, slot or holder is skipped; the skips after the first are counted";
  EXPECT_EQ(A().queue_count, 0u);
  // Shrinking the arrays to 0 gives back the references that the slots still hold before the
  // fixture is torn down.
  scene::RefObjectArraySetSize(render::MeshPartAddress(set_, 0), 0);
  scene::RefObjectArraySetSize(render::MeshPartAddress(set_, 1), 0);
}

TEST_F(SnapshotQueueTest, AnEmptyQueueOnlyFinishesAndAnOverfullOneIsCut) {
  SnapshotApplyQueuedRefs();
  EXPECT_EQ(A().queue_count, 0u);
  orvix::test::LogCapture log;
  const uint32_t a = NewEngineObject(1);
  Queue({{holder_, 0, 0, a}, {holder_, 0, 1, a}});
  // Set after Queue, which stored a count of 2. With capacity 1 the huge count is cut to one
  // entry, so slot 1 is never filled and the part ends with one element.
  A().queue_capacity = 1;
  A().queue_count = 0xFFFFFFFF;
  SnapshotApplyQueuedRefs();
  EXPECT_EQ(MeshPart(0).element_count, 1u) << "only the entries within the capacity";
  EXPECT_EQ(log.Count("only those are applied"), 1u);
  EXPECT_EQ(A().queue_count, 0u);
  scene::RefObjectArraySetSize(render::MeshPartAddress(set_, 0), 0);
}

}  // namespace
}  // namespace tarn::objects
