// Effect templates loaded through the resource registry from archives written by the template
// writer: what each version reads, the slot-count divisor, the render object and child templates
// taken by id, the rule for a template with nothing to show, definitions that are refused, and
// slot counts that an instance's slot array must hold.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/core/heap_block.h"
#include "game/math/types.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/batch_source_refs.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/effects/effect_spawn.h"
#include "game/render/effects/effect_template.h"
#include "game/render/material_set.h"
#include "game/scene/particles/batch_slot.h"
#include "game/scene/particles/key_array.h"
#include "orvix/ppc/conventions.h"
#include "tests/support/child_run.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/heap_walker.h"
#include "tests/support/log_capture.h"
#include "tools/particle_data/effect_template_writer.h"

namespace tarn::render {
namespace {

using tools::DataArchiveWriter;
using tools::EffectTemplateDesc;
using tools::KeyArrayOf;

// Writes effect templates of versions 0 to 22 into archives, loads them by id and compares the
// resulting batch sources with what was described. A test fills in descriptions, OpenWith
// registers the load handlers and writes the archive, and Load sends a request through the
// registry and returns the finished object or 0. ReadDirect skips the registry to measure how much
// the reader consumes. The slot divisor and the counters are globals, so tests set them before the
// loads they concern. OFF turns a field into its byte offset, the key under which descriptions
// hold words and tracks.
#define OFF(field) uint32_t(offsetof(BatchSource, field))

constexpr uint32_t kBlobId = 0x900;   // a blob of the render objects' kind
constexpr uint32_t kOtherId = 0x901;  // a blob of no kind the template reads
// Bytes after the definition in its block, to show where the reader stopped.
constexpr uint8_t kTrailer[] = {0xAA, 0xBB, 0xCC, 0xDD};

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Key i has first + i as its first component and i as its time, so a track is recognised by its
// first value. The last word is the same in each key, and a later test reads bits 16 to 19 of it.
tools::KeyArrayDesc Keys(uint32_t kind, uint32_t n, float first = 2.0f) {
  std::vector<tools::ParticleKeyDesc> keys(n);
  for (uint32_t i = 0; i < n; ++i) keys[i] = {{first + float(i), 3, 4, 5, 6}, float(i), 0x000A5000};
  return KeyArrayOf(kind, kind == 3 ? 2 : kind >= 4 && kind <= 5 ? 1 : 3, keys);
}

class EffectTemplateLoadTest : public test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    // Title constants sit at fixed addresses in the image, so its range is committed before
    // anything touches them.
    env_->memory().Commit(orvix::ppc::kImageBase, orvix::ppc::kImageSize);
    BatchSourceLockStaticInit();
    EffectTitleConstantsStaticInit();
    *kBatchSourceSlotDivisor = 0;
  }
  // Writes the templates (and a blob to serve as render object), opens the archive.
  void OpenWith(const std::vector<std::pair<uint32_t, EffectTemplateDesc>>& templates) {
    RegisterHandlers();
    const uint32_t loads = registry() + offsetof(core::ResourceRegistry, load_handlers);
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, kBatchSourceTypeId, TARN_GUEST_ADDRESS(BatchSourceCreate)));
    // Render objects are looked up under this kind, but here the blob loader builds them. That
    // gives the template something with a reference count to hold, without real material data.
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, kMaterialSetType, test::BlobLoadAddress()));
    DataArchiveWriter w;
    for (const auto& [id, desc] : templates) {
      tools::EffectTemplateData data = tools::EffectTemplateDefinition(desc);
      data.bytes.insert(data.bytes.end(), std::begin(kTrailer), std::end(kTrailer));
      // The element index is kept because ReadDirect fetches a block by element, not by id.
      elements_[id] = w.Add(id, kBatchSourceTypeId, data.ids, data.bytes);
    }
    const uint8_t blob[] = {1, 2, 3, 4};
    w.Add(kBlobId, kMaterialSetType, {}, blob);
    // The same bytes as the blob above under another type, so the type is all that can make the
    // template turn it down.
    w.Add(kOtherId, test::kBlobType, {}, blob);
    ASSERT_TRUE(Open(w));
  }
  uint32_t Load(uint32_t id) {
    const uint32_t slot = NewSlot();
    // The request asks for a reference, so each successful Load adds one that the caller holds.
    if (core::RegistryAcquireById(registry(), id, core::RequestState::kAddReference, 0, slot) != 1) return 0;
    // The slot is filled only when pending work runs; before that it still holds its marker.
    core::RegistryRunPending(registry());
    const uint32_t object = Slot(slot);
    // An untouched marker means that the load was refused, which callers see as 0, just like a
    // failed request.
    return object == test::kSlotMarker ? 0 : object;
  }
  // Reads the template of id over fresh defaults straight from its block: the bytes and ids read.
  struct Read {
    uint32_t result, bytes, ids;
  };
  Read ReadDirect(uint32_t id) {
    const uint32_t length = NewSlot();
    EXPECT_NE(core::RegistryBlockFetch(dir(), elements_.at(id), length), 0u);
    // Open takes no argument: it depends on the block fetched just above, so the two steps must
    // stay in this order.
    core::LoadStream stream = core::LoadStream::Open();
    const uint32_t bytes = stream.bytes_left(), ids = stream.ids_left();
    const uint32_t source = core::NewLocked(sizeof(BatchSource));
    BatchSourceInit(source);
    // One reference makes the release below the last one, so the source goes away together with
    // whatever the read attached to it.
    S(source).ref_count = 1;
    BatchSourceClearBaked(source);
    const uint32_t result = BatchSourceRead(stream, source);
    // Taken as a difference from the start, so trailer bytes left unread do not count.
    const Read r{result, bytes - stream.bytes_left(), ids - stream.ids_left()};
    // The blob stands in for a render object: its count must not reach 0 here.
    if (const uint32_t blob = S(source).render_object; blob != 0) At<test::BlobObject>(blob).references = 100;
    BatchSourceRelease(source);
    return r;
  }
  // What the template of id gives an instance: "" when the load is as expected, every slot the
  // instance allocates lies in its slot array and eight emissions leave the heap whole.
  std::string LoadAndEmitEight(uint32_t id, bool loads) {
    EffectSectionStaticInit();  // held around bursts
    orvix::test::LogCapture log;
    const uint32_t s = Load(id);
    if (s == 0 && loads) return "refused";
    // A refusal counts as correct only if the log names the limit exactly once; a load that failed
    // for another reason is reported.
    if (s == 0) return log.Count("passes the limit") == 1 ? "" : "refused without saying why";
    const uint32_t frame = core::NewLockedZeroed(sizeof(math::Matrix44));
    math::Store(At<math::Matrix44>(frame), math::kIdentity);
    const uint32_t instance = BatchInstanceCreate(0);
    BatchInstanceBuild(instance, s);
    for (int k = 0; k < 8; ++k) BatchInstanceEmitOne(instance, 0, frame, 0, float(k), 1, 1);
    const BatchInstance& b = At<BatchInstance>(instance);
    // Checked before the array is looked at, since an emission past its end would damage the
    // neighbouring block.
    if (const ::testing::AssertionResult heap = test::CheckHeapInvariants(); !heap) return heap.message();
    if (b.slots == 0 || b.live_count != 8) return "no slots emitted into";
    // Multiplied in 64 bits so that the needed size cannot wrap, as a 32-bit product would for a
    // large count.
    const uint64_t bytes = uint64_t(uint32_t(int32_t(b.slot_count))) * sizeof(scene::BatchSlot);
    // The block's size includes its header, so the payload offset is added to the bytes the slots
    // need.
    if (core::Block(core::BlockOfPayload(b.slots)).size() < bytes + core::kHeapPayloadOffset) {
      return "a slot array smaller than its slots";
    }
    // Building with source 0 releases the slots and the source, and a heap damaged earlier may
    // only show then.
    BatchInstanceBuild(instance, 0);
    if (!test::CheckHeapInvariants()) return "the release broke the heap";
    // Emitting without trouble is still a failure when the template should have been refused.
    return loads ? "" : "loaded";
  }
  std::map<uint32_t, uint32_t> elements_;
  BatchSource& S(uint32_t source) { return At<BatchSource>(source); }
  uint32_t Word(uint32_t source, uint32_t offset) { return At<orvix::be<uint32_t>>(source + offset); }
  float Key0(uint32_t source, uint32_t offset) {
    const scene::KeyArray& a = At<scene::KeyArray>(source + offset);
    return At<scene::TrackKey>(a.keys).value[0];
  }
  // The definition's fields that tell each item apart, named by where they go.
  static EffectTemplateDesc Marked(uint32_t version) {
    // Builds a description in which nearly each item has a value of its own, unlike the default a
    // version without that item keeps.
    EffectTemplateDesc d;
    d.version = version;
    d.render_object_id = kBlobId;
    for (uint32_t o : {OFF(shape_a), OFF(shape_b), OFF(rate_a), OFF(delay_min), OFF(pivot), OFF(stretch_gain),
                       OFF(drag), OFF(bounce_tangent), OFF(collide_chance), OFF(param820), OFF(update_distance_sq),
                       OFF(emission_direction.y), OFF(v0.z)}) {
      // Each float holds its own offset, so an item read into the wrong field shows where it
      // belongs.
      d.words[o] = Bits(float(o));
    }
    d.words[OFF(emission_kind)] = 7;
    d.words[OFF(stored_slot_count)] = 40;
    d.words[OFF(burst_min)] = 3;
    d.words[OFF(burst_max)] = 4;
    d.words[OFF(flags)] = 0x2028;
    d.words[OFF(draw_flags)] = 0x10;
    // Only the low byte, 8, is kept; the higher bit shows that the rest of the word is dropped.
    d.words[OFF(flip_frames)] = 0x108;
    d.words[OFF(bounce_limit)] = 9;
    // The tracks start at 7, 8, 9 and 11, so a track read out of order shows up in its first key.
    d.tracks[OFF(array212)] = Keys(4, 3, 7);
    d.tracks[OFF(array312)] = Keys(2, 3, 8);
    d.tracks[OFF(array400)] = Keys(2, 1, 9);
    d.tracks[OFF(array600)] = Keys(5, 1, 11);
    return d;
  }
};

TEST_F(EffectTemplateLoadTest, EachVersionReadsItsItemsAndKeepsTheRestAtDefaults) {
  // Named before they are read: clang 14 fails on a temporary of a consteval constructor.
  constexpr bridge::GuestGlobal<orvix::be<float>> kPivot{0x82043FAC}, kDistance{0x8209A478},
      kDrag{0x8209AE44}, kParam820{0x825F9AF0};
  // Fields that a version lacks must equal these title constants, so they are read from memory
  // instead of being written out here.
  const float default_pivot = *kPivot;
  const float default_distance = *kDistance;
  std::vector<std::pair<uint32_t, EffectTemplateDesc>> all;
  // Every version is covered, so each item is seen on both sides of the version that brings it in.
  for (uint32_t v = 0; v <= 22; ++v) all.push_back({0x100 + v, Marked(v)});
  OpenWith(all);
  for (uint32_t v = 0; v <= 22; ++v) {
    SCOPED_TRACE(v);
    const uint32_t s = Load(0x100 + v);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(ReadDirect(0x100 + v).bytes, tools::EffectTemplateDefinition(Marked(v)).bytes.size())
        << "the reader stops where the writer did";
    const BatchSource& t = S(s);
    EXPECT_EQ(uint16_t(t.ref_count), 1);
    EXPECT_EQ(uint32_t(t.template_key), 0x100 + v);
    // Items of every version.
    EXPECT_EQ(float(t.shape_a), float(OFF(shape_a)));
    EXPECT_EQ(float(t.rate_a), float(OFF(rate_a)));
    EXPECT_EQ(float(t.delay_min), float(OFF(delay_min)));
    EXPECT_EQ(uint32_t(t.emission_kind), 7u);
    EXPECT_EQ(float(t.emission_direction.y), float(OFF(emission_direction.y)));
    EXPECT_EQ(float(t.v0.z), float(OFF(v0.z)));
    EXPECT_EQ(int32_t(t.stored_slot_count), 40);
    // With a divisor of 0 the working count is the stored count.
    EXPECT_EQ(int32_t(t.slot_count), 40);
    EXPECT_EQ(int32_t(t.burst_min), 3);
    EXPECT_EQ(uint32_t(t.flags), 0x2028u);
    EXPECT_EQ(Key0(s, OFF(array312)), 8.0f);
    EXPECT_EQ(uint32_t(t.render_object) != 0, true);
    // Items from their version on.
    EXPECT_EQ(Key0(s, OFF(array400)), v >= 5 ? 9.0f : 0.0f);
    EXPECT_EQ(Key0(s, OFF(array600)), v >= 4 ? 11.0f : 0.0f);
    EXPECT_EQ(Key0(s, OFF(array212)), v >= 14 ? 7.0f : 1.0f);
    EXPECT_EQ(float(t.collide_chance), v >= 8 ? float(OFF(collide_chance)) : 0.0f);
    EXPECT_EQ(float(t.pivot[0]), v >= 9 ? float(OFF(pivot)) : default_pivot);
    EXPECT_EQ(float(t.stretch_gain[0]), v >= 9 ? float(OFF(stretch_gain)) : 0.0f);
    EXPECT_EQ(float(t.drag), v >= 13 ? float(OFF(drag)) : float(*kDrag));
    EXPECT_EQ(int32_t(t.burst_max), v >= 15 ? 4 : 10);
    EXPECT_EQ(float(t.bounce_tangent), v >= 15 ? float(OFF(bounce_tangent)) : 1.0f);
    EXPECT_EQ(uint32_t(t.bounce_limit), v >= 17 ? 9u : 1u);
    EXPECT_EQ(float(t.param820), v >= 18 ? float(OFF(param820)) : float(*kParam820));
    EXPECT_EQ(t.flip_frames, v >= 19 ? 8 : 1) << "the low byte of the word";
    EXPECT_EQ(uint32_t(t.draw_flags) & 0x10u, v >= 20 ? 0x10u : 0u);
    EXPECT_EQ(float(t.update_distance_sq), v >= 21 ? float(OFF(update_distance_sq)) : default_distance);
  }
}

// A render object id naming a record of another kind gives the template none (logged, the record
// not built for it): before, the record was drawn with and released as a render object.
TEST_F(EffectTemplateLoadTest, ARenderObjectOfAnotherKindIsNone) {
  tarn::test::ExpectCleanInChild([&] {
    EffectTemplateDesc d = Marked(21);
    d.render_object_id = kOtherId;
    OpenWith({{0x200, d}});
    orvix::test::LogCapture log;
    const uint32_t t = Load(0x200);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(S(t).render_object, 0u);
    EXPECT_EQ(log.Count("not acquired"), 1u);
    // The directory entry has no object, so the type was checked before anything was built for the
    // id.
    EXPECT_EQ(entry(uint32_t(core::DirectoryFindId(dir(), kOtherId))).object, 0u);
    BatchSourceRelease(t);
  });
}

TEST_F(EffectTemplateLoadTest, VersionZeroReads71WordsAndVersion21Reads772Bytes) {
  EffectTemplateDesc v0;
  v0.version = 0;
  EffectTemplateDesc v21;
  v21.version = 21;
  EffectTemplateDesc v21_object = v21;
  v21_object.render_object_id = kBlobId;
  OpenWith({{0x200, v0}, {0x201, v21}, {0x202, v21_object}});
  const uint32_t with_object = Load(0x202);
  ASSERT_NE(with_object, 0u);
  const uint32_t blob = S(with_object).render_object;
  ASSERT_NE(blob, 0u);
  // The template holds the only reference to its render object.
  EXPECT_EQ(uint16_t(At<test::BlobObject>(blob).references), 1);
  EXPECT_EQ(int32_t(S(with_object).slot_count), 0) << "stored as 0";
  // Ids travel in a list of their own: naming a render object leaves the size at 772 bytes and
  // raises the ids read from 0 to 1.
  const struct {
    uint32_t id, bytes, ids;
  } cases[] = {{0x200, 71 * 4, 0}, {0x201, 772, 0}, {0x202, 772, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const Read r = ReadDirect(c.id);
    EXPECT_EQ(r.result, 1u);
    EXPECT_EQ(r.bytes, c.bytes);
    EXPECT_EQ(r.ids, c.ids);
  }
}

TEST_F(EffectTemplateLoadTest, AnAllOnesWordAfterTrack292SkipsOneMoreWord) {
  EffectTemplateDesc d = Marked(7);
  // All ones in this word tells the reader that another word follows, to be skipped. Were it not,
  // array312 would start one word early and its first key would not be 8.
  d.word_after_292 = 0xFFFFFFFF;
  d.skip_word = 0x12345678;
  d.tracks[OFF(array292)] = Keys(6, 2, 5);
  OpenWith({{0x300, d}});
  const uint32_t s = Load(0x300);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(Key0(s, OFF(array292)), 5.0f);
  EXPECT_EQ(Key0(s, OFF(array312)), 8.0f);
  // The key word 0x000A5000 keeps only bits 16 to 19, which gives 0x000A0000.
  EXPECT_EQ(uint32_t(S(s).orient_mode), 0x000A0000u) << "bits 16 to 19 of the first key word";
}

TEST_F(EffectTemplateLoadTest, TheSlotCountDivisorDividesAndKeepsAtLeastOne) {
  // 100 / 33 gives 3 and 100 / 200 gives 0, raised to 1. A divisor of 0 leaves the count as it is,
  // and a stored 0 stays 0. -7 / 2 is -3, also raised to 1. The lowest int divided by -1 does not
  // fit in 32 bits and must still come out as 1.
  const struct Case {
    int32_t stored, divisor, slots;
  } cases[] = {{100, 33, 3}, {100, 200, 1}, {100, 0, 100}, {0, 5, 0}, {-7, 2, 1},
               {std::numeric_limits<int32_t>::min(), -1, 1}};
  std::vector<std::pair<uint32_t, EffectTemplateDesc>> all;
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    EffectTemplateDesc d = Marked(21);
    d.words[OFF(stored_slot_count)] = uint32_t(cases[i].stored);
    all.push_back({0x400 + i, d});
  }
  OpenWith(all);
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    *kBatchSourceSlotDivisor = cases[i].divisor;
    const uint32_t s = Load(0x400 + i);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(int32_t(S(s).slot_count), cases[i].slots);
    // Only the working count is divided; the stored one stays as written.
    EXPECT_EQ(int32_t(S(s).stored_slot_count), cases[i].stored);
    // Baking depends on the working count: a template with no slots gets no baked block.
    EXPECT_EQ(uint32_t(S(s).baked_block) != 0, cases[i].slots != 0);
  }
}

TEST_F(EffectTemplateLoadTest, ATemplateWithNothingToShowBecomesBurstOnly) {
  EffectTemplateDesc lone = Marked(21);
  lone.render_object_id.reset();
  EffectTemplateDesc no_object = Marked(21);
  // An id of all ones stands for no object, so this must end up like the template whose id is left
  // out.
  no_object.render_object_id = 0xFFFFFFFF;
  // Children: one with its own tracks but id all ones, one with flag word 0 and no id, one whose
  // tracks are the defaults.
  EffectTemplateDesc children = lone;
  // Two all-zero keys that match a child emitter's default tracks; a child with these adds nothing
  // to show even though it names a real template.
  const tools::KeyArrayDesc defaults = KeyArrayOf(3, 2, {{{0, 0, 0, 0, 0}, 0, 6}, {{0, 0, 0, 0, 0}, 1, 10}});
  children.children = {{0, Keys(3, 2), Keys(3, 2), 1, 0xFFFFFFFF}, {0, Keys(3, 2), Keys(3, 2), 0, 0},
                       {0, defaults, defaults, 1, 0x503}};
  EffectTemplateDesc shown = lone;
  // One child with tracks of its own and a template that loads is enough to keep the slots.
  shown.children = {{8, Keys(3, 2), Keys(3, 2), 1, 0x503}};
  EffectTemplateDesc child = Marked(21);
  OpenWith({{0x500, lone}, {0x501, no_object}, {0x502, children}, {0x503, child}, {0x504, shown}});
  for (uint32_t id : {0x500u, 0x501u, 0x502u}) {
    SCOPED_TRACE(id);
    const uint32_t s = Load(id);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(int32_t(S(s).slot_count), 0);
    // Unlike the divisor, this rule clears the stored count as well.
    EXPECT_EQ(int32_t(S(s).stored_slot_count), 0);
    EXPECT_NE(uint32_t(S(s).flags) & kSourceBurstOnly, 0u);
    EXPECT_NE(uint32_t(S(s).baked_block), 0u) << "baked before the rule";
  }
  const uint32_t parent = Load(0x502);
  EXPECT_EQ(uint32_t(S(parent).child_emitters[1].source), 0u) << "flag word 0 takes no id";
  // The child with default tracks does not count as something to show, yet its template is still
  // acquired and held.
  const uint32_t held = S(parent).child_emitters[2].source;
  ASSERT_NE(held, 0u);
  // Loading the same id again returns the object the parent already holds, not a copy.
  EXPECT_EQ(uint32_t(held), uint32_t(Load(0x503)));
  const uint32_t s = Load(0x504);
  EXPECT_EQ(int32_t(S(s).slot_count), 40);
  EXPECT_EQ(uint32_t(S(s).flags) & kSourceBurstOnly, 0u);
  EXPECT_EQ(uint32_t(S(s).child_emitters[0].flags), 8u);
  EXPECT_EQ(uint32_t(S(s).child_emitters[0].source), uint32_t(held));
  EXPECT_EQ(Key0(s, OFF(child_emitters[0].rate_b)), 2.0f);
}

TEST_F(EffectTemplateLoadTest, ParameterRecordsAreKeptInOrderAndCounted) {
  EffectTemplateDesc d = Marked(2);
  d.param_records = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
  EffectTemplateDesc negative = Marked(2);
  // A negative count is taken as no records: the template loads with count 0 and no array.
  negative.param_count = -3;
  *kBatchSourceParamCount = 0;
  *kBatchSourceParamBytes = 0;
  OpenWith({{0x600, d}, {0x601, negative}});
  const uint32_t s = Load(0x600);
  ASSERT_NE(s, 0u);
  ASSERT_EQ(uint32_t(S(s).rotation_range_count), 2u);
  // rotation_ranges points to an array of 4-byte addresses, one per record, so + 4 is the second.
  // Its sixth word, at + 20, is the last one written.
  const uint32_t second = At<orvix::be<uint32_t>>(uint32_t(S(s).rotation_ranges) + 4);
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(second + 20)), 12u);
  EXPECT_EQ(uint32_t(*kBatchSourceParamCount), 2u);
  // Two records of six 4-byte words: 2 * 24 = 48.
  EXPECT_EQ(uint32_t(*kBatchSourceParamBytes), 48u);
  const uint32_t n = Load(0x601);
  ASSERT_NE(n, 0u);
  EXPECT_EQ(uint32_t(S(n).rotation_range_count), 0u);
  EXPECT_EQ(uint32_t(S(n).rotation_ranges), 0u);
}

TEST_F(EffectTemplateLoadTest, CountsPastTheirRoomOrTheDataAreRefused) {
  EffectTemplateDesc records = Marked(21);
  // Each of the four descriptions breaks one count: records that are not there, more children than
  // a template has room for, and two tracks whose count word claims far more keys than were
  // written.
  records.param_count = 1000;  // no record follows
  EffectTemplateDesc children = Marked(21);
  children.child_count = 17;
  EffectTemplateDesc keys = Marked(21);
  keys.tracks[OFF(array480)] = Keys(5, 2);
  keys.tracks[OFF(array480)].count_word = 0x8000;
  EffectTemplateDesc short_data = Marked(21);
  short_data.tracks[OFF(array196)] = Keys(1, 2);
  short_data.tracks[OFF(array196)].count_word = 0x7000;  // two keys written
  *kBatchSourceCount = 0;
  OpenWith({{0x700, records}, {0x701, children}, {0x702, keys}, {0x703, short_data}});
  for (uint32_t id = 0x700; id <= 0x703; ++id) {
    SCOPED_TRACE(id);
    orvix::test::LogCapture log;
    const uint32_t before = *scene::kKeyDataBytes;
    EXPECT_EQ(Load(id), 0u);
    EXPECT_EQ(log.Count("is refused"), 1u);
    // Tracks read before the bad count have already allocated keys, so the total returns to its
    // old value only if the refusal frees them.
    EXPECT_EQ(uint32_t(*scene::kKeyDataBytes), before) << "the refused template gave its keys back";
    EXPECT_EQ(uint32_t(*kBatchSourceLast), 0u);
  }
  // Each attempt is counted, even though none of the four produced a template.
  EXPECT_EQ(uint32_t(*kBatchSourceCount), 4u);
}

TEST_F(EffectTemplateLoadTest, SlotCountsPastTheLimitAreRefusedAndTheRestFitTheirSlotArrays) {
  // count x 640 in 32 bits wraps at 6,710,887 slots to a 384-byte array, overrun by the first
  // emissions: each case runs in a child of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct Case {
    // The limit applies both to the stored count and to the quotient. Four times the limit divided
    // by 4 fits but is refused for its stored count; the lowest int divided by -2 is refused for
    // its quotient.
    int32_t stored, divisor;
    bool loads;
  } cases[] = {
      {kBatchSourceSlotLimit, 0, true},
      {kBatchSourceSlotLimit * 4, 4, false},  // the stored count itself is past the limit
      {kBatchSourceSlotLimit + 1, 0, false},
      {6'710'887, 0, false},
      {std::numeric_limits<int32_t>::min(), -2, false},  // a quotient of 2^30
  };
  std::vector<std::pair<uint32_t, EffectTemplateDesc>> all;
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    EffectTemplateDesc d = Marked(21);
    d.words[OFF(stored_slot_count)] = uint32_t(cases[i].stored);
    all.push_back({0xB00 + i, d});
  }
  OpenWith(all);
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    *kBatchSourceSlotDivisor = cases[i].divisor;
    // The child prints what went wrong and exits with 1, or with 0 if LoadAndEmitEight found
    // nothing; _Exit skips the teardown of a heap that may be damaged.
    EXPECT_EXIT(
        {
          const std::string problem = LoadAndEmitEight(0xB00 + i, cases[i].loads);
          std::fputs(problem.c_str(), stderr);
          std::_Exit(problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "stored " << cases[i].stored << ", divisor " << cases[i].divisor;
  }
}

TEST_F(EffectTemplateLoadTest, TheLastReleaseLeavesTheDirectoryAndReleasesTheChildren) {
  EffectTemplateDesc parent = Marked(21);
  // Three children without a template come before the one that has it, so the release has to go
  // through all the entries and not stop at the first empty one.
  parent.children = {{0, Keys(3, 2), Keys(3, 2), 0, 0}, {0, Keys(3, 2), Keys(3, 2), 0, 0},
                     {0, Keys(3, 2), Keys(3, 2), 0, 0}, {0, Keys(3, 2), Keys(3, 2), 1, 0x801}};
  OpenWith({{0x800, parent}, {0x801, Marked(21)}});
  // Loaded before the parent, so the test has a reference of its own: the count is 2 with the
  // parent and 1 after its release.
  const uint32_t child = Load(0x801);
  ASSERT_NE(child, 0u);
  const uint32_t p = Load(0x800);
  ASSERT_NE(p, 0u);
  ASSERT_EQ(uint32_t(S(p).child_emitters[3].source), child);
  EXPECT_EQ(uint16_t(S(child).ref_count), 2);
  const uint32_t blob = S(p).render_object;
  // Set high enough that the parent's release takes it to 4 and never to 0.
  At<test::BlobObject>(blob).references = 5;  // the blob is not a render object: only counted
  BatchSourceRelease(p);
  // The parent was written first, so it is element 0.
  EXPECT_EQ(entry(0).object, 0u) << "the directory no longer knows the parent";
  EXPECT_EQ(uint16_t(S(child).ref_count), 1);
  EXPECT_EQ(uint16_t(At<test::BlobObject>(blob).references), 4);
}

TEST_F(EffectTemplateLoadTest, TemplatesThatNameThemselvesOrEachOtherLoadAndRelease) {
  EffectTemplateDesc self = Marked(21);
  self.children = {{0, Keys(3, 2), Keys(3, 2), 1, 0xA00}};
  EffectTemplateDesc a = Marked(21);
  a.children = {{0, Keys(3, 2), Keys(3, 2), 1, 0xA02}};
  EffectTemplateDesc b = Marked(21);
  b.children = {{0, Keys(3, 2), Keys(3, 2), 1, 0xA01}};
  OpenWith({{0xA00, self}, {0xA01, a}, {0xA02, b}});
  // The registry hands out the template being made: the self-naming one holds itself.
  const uint32_t s = Load(0xA00);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(uint32_t(S(s).child_emitters[0].source), s);
  // One reference belongs to the load and one to the template's own child entry.
  EXPECT_EQ(uint16_t(S(s).ref_count), 2);
  const uint32_t first = Load(0xA01);
  ASSERT_NE(first, 0u);
  const uint32_t second = S(first).child_emitters[0].source;
  ASSERT_NE(second, 0u);
  EXPECT_EQ(uint32_t(S(second).child_emitters[0].source), first);
  // The first is held by the load and by the second's child entry; the second is held only by the
  // first.
  EXPECT_EQ(uint16_t(S(first).ref_count), 2);
  EXPECT_EQ(uint16_t(S(second).ref_count), 1);
  // A cycle of references is never destroyed from outside: dropping the outside one leaves it whole.
  BatchSourceRelease(s);
  BatchSourceRelease(first);
  // Each count that remains is a reference from inside a cycle, so none of the three reaches 0.
  EXPECT_EQ(uint16_t(S(s).ref_count), 1);
  EXPECT_EQ(uint16_t(S(first).ref_count), 1);
  EXPECT_EQ(uint16_t(S(second).ref_count), 1);
}

}  // namespace
}  // namespace tarn::render
