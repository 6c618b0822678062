// An instance refreshed from its source: without variant data both lose the unrecorded bits; with
// it the instance keeps its own transform, takes a variant below the count, and its link's block
// is released only once.
#include <gtest/gtest.h>

#include "game/app/world_controller.h"
#include "game/characters/instance_links.h"
#include "game/characters/playback/anim_record.h"
#include "game/core/heap.h"
#include "game/core/step_order_log.h"
#include "game/objects/object_alloc.h"
#include "game/objects/object_components.h"
#include "game/objects/sound_emitter.h"
#include "game/render/mesh_set.h"
#include "game/render/render_object.h"
#include "game/sound/sound_front_end.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::characters {
namespace {

using objects::ObjectTypeBits;
using orvix::be;

// These tests call the refresh of one instance directly with a link and a record made by hand, so
// no controller or table is involved. The test chooses whether variant data exists by passing a
// record or 0.
class InstanceRefreshTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    previous_ = core::StepOrderLogInstall(&calls_);
    sound::SoundLockStaticInit();  // the sound emitter is made inside the sound lock
    summary_ = NewZeroed(sizeof(core::HeapSummaryRecord));
  }
  void TearDown() override {
    core::StepOrderLogInstall(previous_);
    GameObjectTest::TearDown();
  }
  uint32_t NewLink(uint32_t instance, uint32_t source) {
    const uint32_t link = NewZeroed(sizeof(InstanceLink));
    At<InstanceLink>(link).instance = instance;
    At<InstanceLink>(link).source = source;
    return link;
  }
  // The low bits of the byte are the number of variants, and 0x80 says that the record also has a
  // reference list. Plain 3 means three variants without references, 0x80 | 3 three variants with
  // them.
  uint32_t NewRecord(uint32_t source, uint8_t variants) {
    const uint32_t record = NewZeroed(sizeof(SourceRecord));
    At<SourceRecord>(record).source = source;
    At<SourceRecord>(record).variant_byte = variants;
    return record;
  }
  uint32_t NewMeshSet() {
    const uint32_t set = NewZeroed(sizeof(render::MeshSet));
    At<render::MeshSet>(set).ref_count = 1;
    return set;
  }
  // Gives 0 for an object without an engine object, so a refresh that failed to make one shows up
  // as a wrong mesh set and not as a bad read.
  uint32_t MeshSetOf(uint32_t object) {
    const uint32_t engine = Object(object).render;
    return engine != 0 ? uint32_t(At<render::RenderObject>(engine).mesh_set) : 0u;
  }
  uint32_t UsedBytes() {
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }

  uint32_t summary_ = 0;
  std::vector<core::StepOrderEntry> calls_;
  std::vector<core::StepOrderEntry>* previous_ = nullptr;
};

TEST_F(InstanceRefreshTest, WithoutVariantDataBothLoseTheUnrecordedBits) {
  constexpr uint32_t kKept = ObjectTypeBits::kPlaced | ObjectTypeBits::kBoundsBox;
  constexpr uint32_t kDropped = ObjectTypeBits::kWantsExtension;
  const uint32_t instance = NewObject(kKept | kDropped), source = NewObject(kKept | kDropped);
  // The 0 is the missing source record, which selects the path without variant data.
  InstanceRefreshFromSource(instance, NewLink(instance, source), 0);
  EXPECT_EQ(Object(instance).type & (kKept | kDropped), kKept);
  // The refresh writes to the source as well as to the instance, so a caller must not treat the
  // source as read-only.
  EXPECT_EQ(Object(source).type & (kKept | kDropped), kKept);
}

TEST_F(InstanceRefreshTest, TheInstanceKeepsItsOwnTransform) {
  using Bits = ObjectTypeBits;
  struct Case {
    const char* name;
    uint32_t instance_type, source_type;
    bool written;  // the instance had a transform to keep
  };
  // The last case separates gaining a transform from copying one: the instance becomes placed, but
  // its position is zero and not the source's 7, 8, 9.
  const Case cases[] = {
      {"matrix", Bits::kPlaced | Bits::kFullTransform, Bits::kPlaced | Bits::kFullTransform, true},
      {"position", Bits::kPlaced, Bits::kPlaced, true},
      {"none before, gained from the source", 0, Bits::kPlaced, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t instance = NewObject(c.instance_type), source = NewObject(c.source_type);
    const bool full = (c.instance_type & Bits::kFullTransform) != 0;
    if (c.written && full) {
      // The index runs row by row: i = 6 is row 1, column 2 and holds 7. The source gets the
      // negated values, so a single element taken from it would show.
      for (int i = 0; i < 16; ++i) Matrix(instance).m[i / 4][i % 4] = float(i + 1);
      for (int i = 0; i < 16; ++i) Matrix(source).m[i / 4][i % 4] = -float(i + 1);
    } else if (c.written) {
      At<math::Vec3>(Object(instance).transform) = math::Vec3{1.0f, 2.0f, 3.0f};
    }
    // The matrix case has filled the source already. For the other two the source's position
    // differs from the instance's in each component.
    if (!full) At<math::Vec3>(Object(source).transform) = math::Vec3{7.0f, 8.0f, 9.0f};
    // A record with one variant is enough to take the path with variant data.
    InstanceRefreshFromSource(instance, NewLink(instance, source), NewRecord(source, 1));
    ASSERT_TRUE(Object(instance).type & Bits::kPlaced);
    if (full) {
      for (int i = 0; i < 16; ++i) EXPECT_EQ(float(Matrix(instance).m[i / 4][i % 4]), float(i + 1)) << i;
    } else {
      const math::Vec3f p = Position(instance);
      const math::Vec3f want = c.written ? math::Vec3f{1.0f, 2.0f, 3.0f} : math::Vec3f{0.0f, 0.0f, 0.0f};
      EXPECT_EQ(p.x, want.x);
      EXPECT_EQ(p.y, want.y);
      EXPECT_EQ(p.z, want.z);
    }
  }
}

TEST_F(InstanceRefreshTest, ThePlaybackRecordTakesTheSourcesSettings) {
  using Bits = ObjectTypeBits;
  // The instance starts without the animation bit, so the refresh has to give it both the bit and
  // a record before the settings can be copied.
  const uint32_t instance = NewObject(Bits::kPlaced), source = NewObject(Bits::kPlaced | Bits::kAnimation);
  ASSERT_NE(Object(source).anim, 0u);
  At<AnimRecord>(Object(source).anim).motion_mode = 1;
  At<AnimRecord>(Object(source).anim).state_flags = 0x41;
  InstanceRefreshFromSource(instance, NewLink(instance, source), NewRecord(source, 1));
  ASSERT_TRUE(Object(instance).type & Bits::kAnimation);
  ASSERT_NE(Object(instance).anim, 0u);
  // Equal addresses would let the next two checks pass trivially, and the two objects would then
  // play from one record.
  ASSERT_NE(Object(instance).anim, Object(source).anim) << "the instance has its own record";
  EXPECT_EQ(At<AnimRecord>(Object(instance).anim).motion_mode, 1);
  EXPECT_EQ(At<AnimRecord>(Object(instance).anim).state_flags, 0x41);
}

TEST_F(InstanceRefreshTest, TheVariantIndexStaysBelowTheCountAndPicksTheMeshSet) {
  struct Case {
    const char* name;
    uint8_t variants, index, current;
    uint8_t want_index;
    int want_list_entry;  // -1: the keyed source's own set
  };
  // With three variants the index is brought into 1 to 2 and picks list entry index - 1: 0 becomes
  // 1 and takes entry 0, while 9 becomes 2 and takes entry 1. With one variant the index becomes 0
  // and with none 255, and both use the source's own set. So does an index equal to the source's
  // current variant.
  const Case cases[] = {
      {"no variants", 0, 2, 0, 255, -1},
      {"one variant", 1, 3, 0, 0, -1},
      {"three, index 0 becomes 1", 3, 0, 0, 1, 0},
      {"three, index past the count", 3, 9, 0, 2, 1},
      {"three, the source's own variant", 3, 2, 2, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t instance = NewObject(ObjectTypeBits::kRenderObject);
    const uint32_t source = NewObject(ObjectTypeBits::kRenderObject);
    ASSERT_NE(Object(source).render, 0u);
    const uint32_t own = NewMeshSet();
    At<render::RenderObject>(Object(source).render).mesh_set = own;
    const uint32_t record = NewRecord(source, c.variants);
    const uint32_t list = NewZeroed(8);
    // Two sets serve three variants, because the source's own set is not in the list.
    const uint32_t listed[2] = {NewMeshSet(), NewMeshSet()};
    At<be<uint32_t>>(list) = listed[0];
    At<be<uint32_t>>(list + 4) = listed[1];
    At<SourceRecord>(record).mesh_list = list;
    At<SourceRecord>(record).current_variant = c.current;
    const uint32_t link = NewLink(instance, source);
    // The index is both input and result: the refresh writes the corrected value back to the link.
    At<InstanceLink>(link).variant_index = c.index;
    InstanceRefreshFromSource(instance, link, record);
    EXPECT_EQ(At<InstanceLink>(link).variant_index, c.want_index);
    EXPECT_EQ(MeshSetOf(instance), c.want_list_entry < 0 ? own : listed[c.want_list_entry]);
  }
}

TEST_F(InstanceRefreshTest, RefreshesLeaveTheHeapAsItWasAndReleaseTheLinksBlockOnce) {
  // The parts that a refresh builds anew replace the old ones: nothing grows from one to the next.
  constexpr uint32_t kParts = ObjectTypeBits::kRenderObject | ObjectTypeBits::kOwnerLink | ObjectTypeBits::kBoundsBox |
                              ObjectTypeBits::kPlaced;
  const uint32_t instance = NewObject(kParts);
  const uint32_t source = NewObject(kParts);
  const uint32_t record = NewRecord(source, 1);
  const uint32_t link = NewLink(instance, source);
  // This first refresh may change how much the instance owns, for example by replacing parts made
  // with the object. Only from here on can two readings be compared.
  InstanceRefreshFromSource(instance, link, record);  // the instance's parts settle first
  // Read before the link gets its block, so the comparison after the next refresh covers both the
  // released block and the rebuilt parts.
  const uint32_t before = UsedBytes();
  At<InstanceLink>(link).block_kind = kLinkOwnsBlock;
  At<InstanceLink>(link).block = core::NewLocked(64);

  InstanceRefreshFromSource(instance, link, record);
  EXPECT_EQ(At<InstanceLink>(link).block, 0u);
  // The kind is reset together with the address. A kind that still claimed ownership would
  // describe a block that is gone.
  EXPECT_EQ(At<InstanceLink>(link).block_kind, 0);
  const uint32_t after_first = UsedBytes();
  EXPECT_EQ(after_first, before);
  // The link no longer owns a block, so this refresh must balance its own parts exactly and
  // release nothing else.
  InstanceRefreshFromSource(instance, link, record);
  EXPECT_EQ(UsedBytes(), after_first) << "nothing freed a second time";
}

TEST_F(InstanceRefreshTest, TheReferenceSlotHoldsTheVariantsReferenceOrFollowsTheKeyedSource) {
  using Bits = ObjectTypeBits;
  struct Case {
    const char* name;
    uint8_t variant_byte, index, current;
    int want_list_entry;  // -1: the keyed source's held reference
  };
  // Entry 1 is taken only when references exist and the index differs from the current variant:
  // index 2 gives entry 2 - 1 = 1. The last case has the same index and a filled list but lacks
  // 0x80, so it falls back to the source's reference.
  const Case cases[] = {
      {"one variant", 0x80 | 1, 0, 0, -1},
      {"three, with references", 0x80 | 3, 2, 0, 1},
      {"three, the source's own variant", 0x80 | 3, 1, 1, -1},
      {"three, variants without references", 3, 2, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A reference slot comes only with bounds.
    constexpr uint32_t kSlotted = Bits::kRenderObject | Bits::kOwnerLink | Bits::kBoundsBox;
    const uint32_t instance = NewObject(kSlotted), source = NewObject(kSlotted);
    // Element lists: the keyed source's and two variants'; each names its first element.
    auto list_of = [&](uint32_t first) {
      const uint32_t list = NewZeroed(sizeof(objects::OwnerElementList));
      const uint32_t elements = NewZeroed(4);
      At<be<uint32_t>>(elements) = first;
      At<objects::OwnerElementList>(list).ref_count = 1;
      At<objects::OwnerElementList>(list).count = 1;
      At<objects::OwnerElementList>(list).elements = elements;
      return list;
    };
    const uint32_t own = list_of(0xE0), variants[2] = {list_of(0xE1), list_of(0xE2)};
    // The object may have been made without a slot, and the assignment below needs one.
    if (Object(source).owner == 0) Object(source).owner = objects::RefSlotCreate();
    objects::RefSlotAssign(Object(source).owner, own);
    const uint32_t record = NewRecord(source, c.variant_byte);
    const uint32_t references = NewZeroed(8);
    At<be<uint32_t>>(references) = variants[0];
    At<be<uint32_t>>(references + 4) = variants[1];
    At<SourceRecord>(record).reference_list = references;
    At<SourceRecord>(record).current_variant = c.current;
    const uint32_t link = NewLink(instance, source);
    // Unlike in the mesh set test, each index here is already in range, so only the choice of the
    // reference is tested.
    At<InstanceLink>(link).variant_index = c.index;
    InstanceRefreshFromSource(instance, link, record);
    const uint32_t want = c.want_list_entry < 0 ? own : variants[c.want_list_entry];
    ASSERT_NE(Object(instance).owner, 0u);
    const objects::RefSlot& slot = At<objects::RefSlot>(Object(instance).owner);
    EXPECT_EQ(slot.held, want);
    // The slot must also select the first element of the list it now holds. For entry 1 that is
    // 0xE1 + 1 = 0xE2. A selection left over from another list would fail here.
    EXPECT_EQ(slot.selected, c.want_list_entry < 0 ? 0xE0u : 0xE1u + uint32_t(c.want_list_entry));
  }
}

TEST_F(InstanceRefreshTest, TheAttachmentRecordIsCopiedWithItsReferencesOrFollowsTheSourcesFirstOne) {
  using Bits = ObjectTypeBits;
  constexpr uint32_t kCountedBytes = 264;  // room for either counted record
  // The holder count is the first big-endian 16-bit word of either record, which is all that these
  // tests read or write.
  auto counted = [&](uint16_t holders) {
    const uint32_t record = NewZeroed(kCountedBytes);
    At<be<uint16_t>>(record) = holders;
    return record;
  };
  // Looks the emitter up on each use, because an instance made without one gets it only during the
  // refresh.
  auto emitter = [&](uint32_t object) -> objects::SoundEmitter& {
    return At<objects::SoundEmitter>(Extension(object).sound_emitter);
  };
  auto count = [&](uint32_t record) { return uint16_t(At<be<uint16_t>>(record)); };
  const uint32_t source = NewObject(Bits::kSoundRecord);
  if (Object(source).ext == 0 || Extension(source).sound_emitter == 0) GTEST_SKIP() << "no sound emitters yet";
  const uint32_t first = counted(1), second = counted(1);
  emitter(source).flags = 1;
  emitter(source).record_a = first;
  emitter(source).record_b = second;
  emitter(source).tuning[2] = 0.5f;

  // This instance has no emitter before the refresh, so it takes the whole record: both
  // references, each raising its count from 1 to 2, and the tuning values.
  const uint32_t fresh = NewObject(0);
  InstanceRefreshFromSource(fresh, NewLink(fresh, source), NewRecord(source, 1));
  ASSERT_TRUE(Object(fresh).type & Bits::kSoundRecord);
  EXPECT_EQ(emitter(fresh).record_a, first);
  EXPECT_EQ(emitter(fresh).record_b, second);
  EXPECT_EQ(float(emitter(fresh).tuning[2]), 0.5f);
  EXPECT_EQ(count(first), 2u);
  EXPECT_EQ(count(second), 2u);

  struct Case {
    const char* name;
    uint32_t flags;  // the instance's attachment word
    bool follows;
  };
  // An instance that already has an emitter is treated by its own flag word. With 1 its first
  // reference is swapped for the source's, and with 0 it stays.
  for (const Case& c : {Case{"shared first reference", 1, true}, Case{"own first reference", 0, false}}) {
    SCOPED_TRACE(c.name);
    const uint32_t instance = NewObject(Bits::kSoundRecord);
    // Two holders, so that giving up the instance's reference leaves one and the record can still
    // be read afterwards.
    const uint32_t old = counted(2);
    emitter(instance).flags = c.flags;
    emitter(instance).record_a = old;
    // Read anew for each case, because the count grows: the fresh instance left it at 2 and the
    // first case raises it to 3. Clearing the field at the end of the case does not lower it.
    const uint16_t before = count(first);
    InstanceRefreshFromSource(instance, NewLink(instance, source), NewRecord(source, 1));
    EXPECT_EQ(emitter(instance).record_a, c.follows ? first : old);
    // The swap must work on both sides: the old record goes from 2 to 1 while the source's gains
    // one. Without the swap neither count may move.
    EXPECT_EQ(count(old), c.follows ? 1u : 2u);
    EXPECT_EQ(count(first), c.follows ? before + 1u : before);
    emitter(instance).record_a = 0;  // the fixture's records are not released with the emitter
  }
  // Both fields are cleared for the same reason as in the loop, since this emitter took both
  // references.
  emitter(fresh).record_a = 0;
  emitter(fresh).record_b = 0;
}

}  // namespace
}  // namespace tarn::characters
