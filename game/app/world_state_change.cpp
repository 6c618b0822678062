/*
 * Brings an object's place in the activity and view bands into line with a state word that has
 * already been changed. The activity side is settled first and the view side second; after that
 * come objects whose dormant or hidden bit has just been cleared but which still stand in the
 * parking band. Band codes are read afresh at each stage, because an earlier stage may have moved
 * the object.
 */
#include "game/app/render_node.h"
#include "game/app/world.h"
#include "game/app/world_activation.h"
#include "game/app/world_band_lists.h"
#include "game/app/world_range_lists.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/render/render_object.h"
#include "game/render/effects/parts_object.h"

namespace tarn::app {

using core::GuestRef;
using objects::GameObject;
using Bits = objects::ObjectTypeBits;
using Flags = objects::ObjectFlagBits;
using State = objects::ObjectStateBits;

namespace {

// The render field is taken as a node only for types with the render bit; for other types its
// contents are ignored.
uint32_t NodeOf(const GameObject& o) { return (o.type & Bits::kRenderObject) ? uint32_t(o.render) : 0; }

// The node shown (or the parts data requested) and the shown bits set, wherever the object stands.
void ShowNow(uint32_t world, uint32_t object, bool fade_in) {
  GameObject& o = GuestRef<GameObject>(object);
  if (const uint32_t node = NodeOf(o); node != 0) {
    ObjectNodeActivate(world, object, node);
    if (fade_in) RenderNodeFadeSet(node, kFadeFull);
  } else if (o.type & Bits::kPartsObject) {
    render::PartsAllocParticleBlocks(ObjectPartsRecord(o));
  }
  BandShownSet(o, true);
}

// A refused move ends the step before activation. The flag test keeps an active object from being
// activated twice, while the type word is refreshed either way.
void FileToActive(uint32_t world, uint32_t object) {
  if (!BandMoveStored(world, BandSet::kActivity, object, kBandCodeTop)) return;
  if ((GuestRef<GameObject>(object).flags8 & Flags::kActive) == 0) ObjectActivate(world, object);
  BandRefreshTypeWord(world, BandSet::kActivity, object);
}

void PlaceActivity(uint32_t world, uint32_t object) {
  GameObject& o = GuestRef<GameObject>(object);
  const uint16_t now = o.state;
  const uint8_t code = ObjectBandCode(object, BandSet::kActivity);
  // Keep-active wins when the dormant bit is set too. With neither bit the object stays in its
  // band here.
  if (now & State::kKeepActive) {
    if (code != kBandCodeTop) {
      FileToActive(world, object);
    } else if ((o.flags8 & Flags::kActive) == 0) {
      ObjectActivate(world, object);
    }
  } else if (now & State::kDormant) {
    if (code == kBandCodeTop) {
      // The move comes first, so an object whose move is refused stays active in the top band.
      if (BandMoveStored(world, BandSet::kActivity, object, kBandCodeParking) && (o.flags8 & Flags::kActive)) {
        ObjectDeactivate(world, object);
      }
    } else if (code != kBandCodeParking) {
      // An object outside the top band is only filed again, with no deactivation.
      BandMoveStored(world, BandSet::kActivity, object, kBandCodeParking);
    }
  }
}

void PlaceView(uint32_t world, uint32_t object, uint8_t notify) {
  GameObject& o = GuestRef<GameObject>(object);
  const uint16_t now = o.state;
  const uint8_t code = ObjectBandCode(object, BandSet::kView);
  const uint32_t node = NodeOf(o);
  if (now & State::kKeepShown) {
    if (code != kBandCodeTop && BandMoveStored(world, BandSet::kView, object, kBandCodeTop)) {
      ShowNow(world, object, false);
    }
    // Stands outside the move, so a notifying call sets the fade even when the object was in the
    // top band already.
    if (notify != 0 && node != 0) RenderNodeFadeSet(node, kFadeFull);
  } else if (now & State::kHidden) {
    if (code == kBandCodeTop) {
      if (BandMoveStored(world, BandSet::kView, object, kBandCodeParking)) ShownObjectLeave(o, node);
    } else if (code != kBandCodeParking) {
      BandMoveStored(world, BandSet::kView, object, kBandCodeParking);
    }
    if (notify != 0 && node != 0) RenderNodeFadeSet(node, kFadeZero);
  }
}

}  // namespace

void ObjectStateChanged(uint32_t world, uint32_t object, uint16_t old_state, uint8_t notify) {
  if (world == 0 || object == 0) return;
  GameObject& o = GuestRef<GameObject>(object);
  // A set the object does not stand in (index 0xFFFF) is left alone: filing it there would list
  // it without the reference every membership holds.
  const bool in_activity = o.activity_index != kNoBandIndex;
  const bool in_view = (o.type & kViewSideKinds) != 0 && o.view_index != kNoBandIndex;
  const uint16_t now = o.state;
  // An unchanged word ends the call even with notify set, so no fade is touched.
  if (now == old_state) return;
  if (in_activity) PlaceActivity(world, object);
  // In registration mode an object that is no longer hidden is shown at once, in whatever list.
  const bool unhidden = (old_state & State::kHidden) && (now & State::kHidden) == 0;
  if ((now & (State::kKeepActive | State::kDormant)) == 0 && in_view && unhidden &&
      GuestRef<WorldRecord>(world).registration_mode != 0) {
    ShowNow(world, object, true);
  }
  if (in_view) PlaceView(world, object, notify);
  // Takes objects that were parked as dormant and now carry neither activity bit, which
  // PlaceActivity leaves where they are. One with keep-active set was already moved to the top, so
  // its band code fails this test.
  if (in_activity && (old_state & State::kDormant) && (now & State::kDormant) == 0 &&
      ObjectBandCode(object, BandSet::kActivity) == kBandCodeParking) {
    FileToActive(world, object);
  }
  // The same for the view side: an object PlaceView has just raised is no longer in the parking
  // band and is not shown a second time here.
  if (in_view && unhidden && ObjectBandCode(object, BandSet::kView) == kBandCodeParking &&
      BandMoveStored(world, BandSet::kView, object, kBandCodeTop)) {
    ShowNow(world, object, true);
  }
}

}  // namespace tarn::app
