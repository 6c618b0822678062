// A parts template written by the tool into a data archive and loaded through the resource registry
// with its particle definition, then an instance's life from it: filled from the template, attached,
// restarted, switched on and placed, its light copied, and destroyed with every count given back.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/math/types.h"
#include "game/render/effects/particle_system.h"
#include "game/render/effects/parts_object.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/resources/font_load.h"
#include "game/render/resources/material_resource.h"
#include "game/scene/trails/trail_records.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/font_stream/font_stream_writer.h"
#include "tools/light_records/light_record_writer.h"
#include "tools/particle_data/trail_data_writer.h"

namespace tarn::render {

// A particle definition, of the material resources' kind, built by the test. Its block: u16
// capacity, u8 layout. The same block under another kind is no definition.
constexpr uint16_t kTestParticleDefType = kMaterialResourceType;
// Registered with the same load function and given the same bytes as the real definition, so the
// kind is the only thing that can make it be refused.
constexpr uint16_t kOtherType = 0x0023;

// Load handler for the test's definitions: it fetches the record's block, reads capacity and
// layout in the order SetUp writes them, and answers the new definition's address, or 0 if it
// could not be allocated.
uint32_t TestParticleDefLoad(uint32_t handle, uint32_t) {
  // The fetch needs somewhere to put the length. The value is not used, so the word is freed
  // straight away.
  const uint32_t length = core::NewLockedZeroed(4);
  core::RegistryBlockFetch(*core::g_object_directory, handle & 0x0FFFFFFF, length);
  core::HeapFreeLocked(length);
  core::LoadStream s = core::LoadStream::Open();
  const uint16_t capacity = s.U16();
  const uint8_t layout = s.U8();
  s.Commit();
  const uint32_t d = core::NewLockedZeroed(sizeof(MaterialResource));
  if (d == 0) return 0;
  // The block comes zeroed, so ref_count starts at 0 and the count of 1 checked later was added by
  // the particle system that took the definition.
  MaterialResource& def = core::GuestRef<MaterialResource>(d);
  def.kind = 1;  // without an emission budget, so it keeps emitting
  def.capacity = capacity;
  def.layout = layout;
  def.life_unit = 1.0f;
  return d;
}
TARN_GUEST_FUNCTION(TestParticleDefLoad);

namespace {

constexpr uint32_t kDefId = 0x2001, kOtherDefId = 0x2002, kTemplateId = 0x400, kOtherTemplateId = 0x401;
constexpr uint16_t kStoredFlags = 0x30;
constexpr uint16_t kCapacity = 8;

// The first three floats are the part's offset: with {0, 5, 0} a point under an owner at height 0
// is placed at y = 5. The last three default to 1.
tools::RenderPartDesc Part(uint32_t kind, uint32_t id, std::array<float, 9> vectors = {0, 0, 0, 0, 0, 1, 1, 1, 1}) {
  return {.kind = kind, .id = id, .vectors = vectors};
}

class PartsTemplateLoadTest : public test::DataArchiveTest {
 protected:
  // Registers the load handlers before the archive is opened, then writes two templates: a full
  // one with five kinds of part, and one whose particle system names a record of the wrong kind.
  void SetUp() override {
    DataArchiveTest::SetUp();
    // The handler table lies inside the registry, so its guest address is the registry's plus the
    // member's offset.
    const uint32_t handlers = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kPartsObjectType, TARN_GUEST_ADDRESS(PartsObjectLoadFromStream)));
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kTestParticleDefType, TARN_GUEST_ADDRESS(TestParticleDefLoad)));
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kOtherType, TARN_GUEST_ADDRESS(TestParticleDefLoad)));
    tools::DataArchiveWriter w;
    Add(w, kDefId, kTestParticleDefType, tools::MaterialStream().U16(kCapacity).U8(kParticleLayoutPlain));
    Add(w, kOtherDefId, kOtherType, tools::MaterialStream().U16(kCapacity).U8(kParticleLayoutPlain));
    tools::PartsObjectDesc other;
    other.parts = {Part(PartKind::kParticleSystem, 1)};
    other.parts[0].ids = {kOtherDefId};
    Add(w, kOtherTemplateId, kPartsObjectType, tools::WritePartsObject(other));
    tools::LightRecordDesc sphere;
    sphere.type = LightType::kSphere;
    sphere.far_range = 12;
    sphere.near_range = 1;
    const tools::MaterialStream light = tools::WriteLightRecord(sphere);
    tools::TrailEmitterDesc trail;
    // Id 3 is the point part, which stands at index 2, so the loaded link must be the address of
    // part 2.
    trail.link_ids = {3};
    tools::PartsObjectDesc parts;
    parts.flags = kStoredFlags;
    // Every id is the index plus 1, which the test checks in a loop. The mesh part at the end gets
    // neither ids nor bytes and is the one part loaded without a target.
    parts.parts = {Part(PartKind::kParticleSystem, 1, {1, 2, 3, 0, 1, 0, 2, 2, 2}),
                   Part(PartKind::kLoadedRecord, 2), Part(PartKind::kPoint, 3, {0, 5, 0}),
                   Part(PartKind::kHistory, 4), Part(PartKind::kMeshPart, 5)};
    parts.parts[0].ids = {kDefId};
    // Words and bytes come from the same written light and must stay together, since the reader
    // takes its fields from both.
    parts.parts[1].ids = light.words;
    parts.parts[1].bytes = light.bytes;
    parts.parts[3].ids = tools::TrailEmitterIds(trail);
    parts.parts[3].bytes = tools::TrailEmitterBytes(trail);
    Add(w, kTemplateId, kPartsObjectType, tools::WritePartsObject(parts));
    ASSERT_TRUE(Open(w));
  }
  void Add(tools::DataArchiveWriter& w, uint32_t id, uint16_t type, const tools::MaterialStream& s) {
    w.Add(id, type, std::span<const uint32_t>(s.words), s.bytes);
  }
  // Answers the holder's address, or 0 if the request was not accepted. The slot is read only
  // after the pending loads have run, since they are what fills it.
  uint32_t Load(uint32_t id) {
    const uint32_t slot = NewSlot();
    if (core::RegistryAcquireById(registry(), id, core::RequestState::kAddReference, 0, slot) != 1) return 0;
    // The template's load, then its particle definition's, which the template's read asked for.
    for (int i = 0; i < 4; ++i) core::RegistryRunPending(registry());
    return Slot(slot);
  }
  PartRecord& P(uint32_t object, uint32_t i) { return At<PartRecord>(PartsObjectPart(object, i)); }
};

// A particle system whose definition id names a record of another kind has none (logged, the
// record not built for it): before, the record was read as a definition and released as one.
TEST_F(PartsTemplateLoadTest, AParticleDefinitionOfAnotherKindIsNone) {
  // Must exist before Load, because the message it counts is logged while the template is being
  // read.
  orvix::test::LogCapture log;
  const uint32_t holder = Load(kOtherTemplateId);
  // The template itself still loads; the refused definition costs it nothing but the particle
  // system's definition.
  ASSERT_NE(holder, 0u);
  const uint32_t templ = At<PartsObjectHolder>(holder).object;
  ASSERT_EQ(At<PartsObject>(templ).part_count, 1u);
  EXPECT_EQ(At<ParticleSystem>(P(templ, 0).target).definition, 0u);
  EXPECT_EQ(log.Count("not acquired"), 1u);
  EXPECT_EQ(entry(uint32_t(core::DirectoryFindId(dir(), kOtherDefId))).object, 0u);
}

TEST_F(PartsTemplateLoadTest, ATemplateFromTheArchiveMakesAWorkingInstance) {
  const uint32_t holder = Load(kTemplateId);
  ASSERT_NE(holder, 0u);
  const uint32_t templ = At<PartsObjectHolder>(holder).object;
  const PartsObject& t = At<PartsObject>(templ);
  ASSERT_EQ(t.part_count, 5u);
  // The stored flags are added to the bits every new object starts with and do not replace them.
  EXPECT_EQ(t.settings, kPartsObjectInitialSettings | kStoredFlags);
  EXPECT_EQ(t.owner_transform, 0u) << "a template follows nothing";
  const uint32_t kinds[] = {PartKind::kParticleSystem, PartKind::kLoadedRecord, PartKind::kPoint, PartKind::kHistory,
                            PartKind::kMeshPart};
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(P(templ, i).kind, kinds[i]) << i;
    EXPECT_EQ(P(templ, i).id, i + 1) << i;
    EXPECT_EQ(P(templ, i).flags, 0u) << "read parts are inactive " << i;
    // Compares two truth values: the target is missing exactly when the part is the mesh part at
    // index 4.
    EXPECT_EQ(P(templ, i).target == 0, i == 4) << i;
  }
  const uint32_t definition = At<ParticleSystem>(P(templ, 0).target).definition;
  ASSERT_NE(definition, 0u) << "the definition came from the archive";
  EXPECT_EQ(At<MaterialResource>(definition).capacity, kCapacity);
  EXPECT_EQ(At<MaterialResource>(definition).ref_count, 1u);
  EXPECT_EQ(At<LoadedRecord>(P(templ, 1).target).type, LightType::kSphere);
  EXPECT_FLOAT_EQ(float(At<LoadedRecord>(P(templ, 1).target).far_range), 12.0f);
  EXPECT_EQ(uint32_t(At<scene::TrailEmitter>(P(templ, 3).target).links[0]), PartsObjectPart(templ, 2));

  // An instance as the object code makes one.
  const uint32_t owner = core::NewLockedZeroed(sizeof(math::Matrix44));
  math::Matrix44& m = At<math::Matrix44>(owner);
  for (uint32_t k = 0; k < 4; ++k) m.m[k][k] = 1.0f;
  m.m[3][0] = 10.0f;
  const uint32_t instance = PartsObjectCreate(t.part_count);
  // Copies from the template object directly, as the instance has no holder yet.
  PartsObjectRefresh(instance, templ, 0);
  PartsPropagateWord(instance, owner);
  PartsObjectSetTemplate(instance, holder);
  // The call names no template, so it depends on PartsObjectSetTemplate having been called before
  // it. That call also took the holder's second reference.
  PartsObjectResetFromTemplate(instance);
  EXPECT_EQ(At<PartsObjectHolder>(holder).ref_count, 2u);
  EXPECT_EQ(At<PartsObject>(instance).settings, t.settings);
  EXPECT_EQ(At<MaterialResource>(definition).ref_count, 2u) << "the copy holds the definition too";
  EXPECT_FLOAT_EQ(float(At<LoadedRecord>(P(instance, 1).target).far_range), 12.0f) << "the light copied";
  EXPECT_EQ(uint32_t(At<scene::TrailEmitter>(P(instance, 3).target).links[0]), PartsObjectPart(instance, 2));

  // The parts are still inactive here, and the update would pass them by if they were not switched
  // on first.
  for (uint32_t i = 0; i < 5; ++i) BatchRecordRemove(PartsObjectPart(instance, i), 1);
  PartsObjectUpdate(instance, 1.0f / 30.0f);
  const ParticleSystem& s = At<ParticleSystem>(P(instance, 0).target);
  EXPECT_NE(s.block, 0u);
  EXPECT_EQ(s.flags & ParticleSystemFlags::kEmitting, ParticleSystemFlags::kEmitting);
  // The owner's x of 10 plus the part's offset of 1; y is 0 + 2.
  EXPECT_FLOAT_EQ(float(s.position.x), 11.0f);
  EXPECT_FLOAT_EQ(float(s.position.y), 2.0f);
  EXPECT_EQ(s.attachment, owner);
  EXPECT_FLOAT_EQ(float(At<scene::MotionHistory>(P(instance, 2).target).p0.y), 5.0f) << "the point placed";

  RenderNodeDelete(instance, 0);
  EXPECT_EQ(At<PartsObjectHolder>(holder).ref_count, 1u);
  EXPECT_EQ(At<MaterialResource>(definition).ref_count, 1u);
  // The instance is attached to this matrix without owning it, so the matrix is freed separately,
  // once the instance is gone.
  core::HeapFreeLocked(owner);
  // Gives back the last reference, the one Load took, and with it the template.
  PartsObjectHolderRelease(holder);
}

}  // namespace
}  // namespace tarn::render
