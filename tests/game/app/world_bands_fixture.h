// A current world whose band-set lists grow, objects made for the band sets (placed, indexes of
// none, one owner reference; a render node with an enabled owner record for type bit 0x8), viewer
// records set by hand, the least-form call log, and the invariant of the band sets checked over
// every list of both sets.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "game/app/grow_vector.h"
#include "game/app/render_node.h"
#include "game/app/world.h"
#include "game/app/world_band_lists.h"
#include "game/app/world_bands.h"
#include "game/core/movie_commands.h"
#include "game/core/movie_threads.h"
#include "game/core/step_order_log.h"
#include "game/objects/update_manager.h"
#include "game/render/effects/particle_system.h"
#include "game/render/effects/parts_object.h"
#include "game/render/mesh_set.h"
#include "game/render/render_object.h"
#include "tests/game/app/world_test_support.h"

namespace tarn::app::test {

using Bits = objects::ObjectTypeBits;
using State = objects::ObjectStateBits;
using Calls = std::vector<core::StepOrderEntry>;

class WorldBandsTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    WorldRecord& w = this->w();
    for (WorldListRecord& l : w.activity_bands) WorldListMakeEmpty(l);
    for (WorldListRecord& l : w.view_bands) WorldListMakeEmpty(l);
    for (WorldListRecord* l : {&w.active_list, &w.dormant_list, &w.shown_list, &w.hidden_list, &w.placed_list,
                               &w.registration_list}) {
      WorldListMakeEmpty(*l);
    }
    for (WorldListRecord& l : w.kind_lists) WorldListMakeEmpty(l);
    w.band_scales[0] = 4.0f;
    w.band_scales[1] = 2.0f;
    *objects::g_update_manager = objects::UpdateManager{};
    previous_log_ = core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    core::StepOrderLogInstall(previous_log_);
    WorldTest::TearDown();
  }

  // A placed object at x along the first axis, with one reference its maker holds.
  uint32_t NewBandObject(uint32_t type, uint16_t state = 0, float x = 0.0f) {
    const uint32_t object = NewObject({x, 0.0f, 0.0f}, type);
    objects::GameObject& o = At<objects::GameObject>(object);
    o.state = state;
    o.activity_index = kNoBandIndex;
    o.view_index = kNoBandIndex;
    if (type & Bits::kRenderObject) {
      o.render = NewZeroed(sizeof(render::RenderObject));
      const uint32_t owner = NewZeroed(render::kMeshSetHeaderSize);
      At<render::MeshSet>(owner).count = 1;
      Node(object).mesh_set = owner;
      Node(object).weight = 255;
      Node(object).shape_chain = render::kNoShapeChain;
    }
    if (type & Bits::kPartsObject) {
      o.ext = NewZeroed(sizeof(objects::ObjectExtension));
      At<objects::ObjectExtension>(o.ext).parts = NewParticleParts();
    }
    base_refs_[object] = 1;
    return object;
  }
  objects::GameObject& Obj(uint32_t object) { return At<objects::GameObject>(object); }
  render::RenderObject& Node(uint32_t object) { return At<render::RenderObject>(Obj(object).render); }
  uint32_t PartsOf(uint32_t object) { return At<objects::ObjectExtension>(Obj(object).ext).parts; }
  // A parts object of one particle system whose definition has room for two particles: it holds a
  // particle block while the object is shown.
  uint32_t NewParticleParts() {
    if (particle_def_ == 0) {
      particle_def_ = NewZeroed(sizeof(render::MaterialResource));
      render::MaterialResource& d = At<render::MaterialResource>(particle_def_);
      d.ref_count = 1;
      d.capacity = 2;
      d.layout = render::kParticleLayoutPlain;
    }
    const uint32_t parts = render::PartsObjectCreate(1);
    render::PartRecord& p = At<render::PartRecord>(render::PartsObjectPart(parts, 0));
    p.kind = render::PartKind::kParticleSystem;
    p.target = render::ParticleSystemCreate();
    At<render::ParticleSystem>(p.target).definition = particle_def_;
    At<render::MaterialResource>(particle_def_).ref_count += 1;
    return parts;
  }
  uint32_t ParticleBlockOf(uint32_t object) {
    return At<render::ParticleSystem>(At<render::PartRecord>(render::PartsObjectPart(PartsOf(object), 0)).target).block;
  }

  // One active viewer at the origin with range; every other viewer inactive.
  void OneViewer(float range, uint32_t slots = 1) {
    w().view_slots.count = uint8_t(slots);
    for (ViewerRecord& v : w().viewers) v = ViewerRecord{};
    w().viewers[0].range = range;
    w().viewers[0].inverse_range_squared = 1.0f / (range * range);
  }

  // A view in slot 0 whose camera follows its own matrix at the origin, active in the view mask,
  // so that ViewerRecordsUpdate gives viewer 0 the range.
  void ActiveView(float range) {
    const uint32_t view = NewZeroed(sizeof(render::ViewRecord));
    const uint32_t camera = NewZeroed(sizeof(render::ViewRenderRecord));
    render::ViewRenderRecord& c = At<render::ViewRenderRecord>(camera);
    c.inverse_target = camera + uint32_t(offsetof(render::ViewRenderRecord, matrix));
    c.param_a = 1.0f;
    c.param_d = range;
    View(view).render_record = camera;
    Slot(0).view = view;
    w().view_slots.count = 1;
    w().active_view_mask = 1;
  }

  // The movie thread's context, whose locked list the hide-mode switch posts to.
  uint32_t InstallMovieContext() {
    core::MovieLocksStaticInit();
    core::MovieCommandTablesStaticInit();
    const uint32_t context = NewZeroed(sizeof(core::MovieThreadContext));
    *core::g_movie_context = context;
    return context;
  }

  uint32_t ListOf(BandSet set, uint8_t code) { return BandListAddress(world_, set, code); }
  WorldListRecord& Rec(BandSet set, uint8_t code) { return At<WorldListRecord>(ListOf(set, code)); }
  uint8_t Code(uint32_t object, BandSet set) { return ObjectBandCode(object, set); }

  // Untagged entries of a list, in order.
  std::vector<uint32_t> Live(BandSet set, uint8_t code) {
    std::vector<uint32_t> live;
    const WorldListRecord& l = Rec(set, code);
    const uint32_t size = BandEntrySize(code);
    for (uint32_t i = 0; i < l.count && l.data != 0; ++i) {
      const uint32_t word = At<orvix::be<uint32_t>>(l.data + i * size);
      if ((word & kWorldListTag) == 0) live.push_back(word);
    }
    return live;
  }

  size_t CallCount(std::string_view routine) const {
    return size_t(std::count_if(calls_.begin(), calls_.end(), [&](const auto& c) { return c.step == routine; }));
  }

  // Every tracked live object stands untagged in the list its code and index name in each set
  // (none for index 0xFFFF), in no other list of the set, and holds one reference per membership
  // beyond its base ones; every untagged entry of every list belongs to a tracked object at its
  // stored index; between a list's write and read index only tagged entries lie.
  void ExpectBandInvariant(const std::string& where) {
    static constexpr uint8_t kCodes[] = {0, 1, 2, kBandCodeTop, kBandCodeParking};
    std::map<uint32_t, uint32_t> memberships;
    for (const BandSet set : {BandSet::kActivity, BandSet::kView}) {
      for (const uint8_t code : kCodes) {
        const WorldListRecord& l = Rec(set, code);
        const uint32_t size = BandEntrySize(code);
        ASSERT_LE(l.sweep_write, l.sweep_read) << where;
        ASSERT_LE(uint32_t(l.count), uint32_t(l.capacity)) << where;
        for (uint32_t i = 0; i < l.count && l.data != 0; ++i) {
          const uint32_t word = At<orvix::be<uint32_t>>(l.data + i * size);
          if (word & kWorldListTag) continue;
          ASSERT_FALSE(i >= l.sweep_write && i < l.sweep_read) << where << ": live entry between write and read";
          ASSERT_TRUE(base_refs_.count(word)) << where << ": list " << int(code) << " holds unknown " << word;
          EXPECT_EQ(Code(word, set), code) << where << ": object " << word;
          EXPECT_EQ(ObjectBandIndex(word, set), i) << where << ": object " << word << " code " << int(code);
          ++memberships[word];
          if (code == kBandCodeTop && set == BandSet::kActivity) {
            EXPECT_TRUE(Obj(word).flags8 & objects::ObjectFlagBits::kActive) << where << ": " << word;
          }
        }
      }
    }
    for (const auto& [object, base] : base_refs_) {
      uint32_t expected = 0;
      for (const BandSet set : {BandSet::kActivity, BandSet::kView}) {
        if (ObjectBandIndex(object, set) != kNoBandIndex) ++expected;
      }
      EXPECT_EQ(memberships[object], expected) << where << ": memberships of " << object;
      EXPECT_EQ(uint32_t(Obj(object).count), base + expected) << where << ": references of " << object;
    }
  }

  Calls calls_;
  std::vector<core::StepOrderEntry>* previous_log_ = nullptr;
  uint32_t particle_def_ = 0;
  std::map<uint32_t, uint32_t> base_refs_;  // references held outside the band sets
};

}  // namespace tarn::app::test
