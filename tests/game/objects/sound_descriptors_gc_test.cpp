// The collector over a sound descriptor: its records (and what they hold), its request and its
// listed objects are followed to where they moved.
#include <gtest/gtest.h>

#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/short_array.h"
#include "game/objects/creation/sound_descriptors.h"
#include "tests/support/heap_fixture.h"

namespace tarn::objects {
namespace {

// Moves sound objects by leaving a hole below them: a 4096-byte gap is allocated first and freed
// just before the collection, so that live blocks slide down into it. Each test registers a
// callback that relocates the root fields and calls the mark routines under test. Afterwards a
// followed address must be lower than before, and the contents must be found through the moved
// address.
class SoundDescriptorGcTest : public test::CollectorTest {
 protected:
  uint32_t Zeroed(uint32_t n) { return core::NewLockedZeroed(n); }
  void FreeGap(uint32_t gap) {
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }
};

TEST_F(SoundDescriptorGcTest, ADescriptorAndEverythingItHoldsAreFollowedToTheirNewPlaces) {
  const uint32_t gap = Zeroed(4096);
  // From here on every block lies above the gap. The order of these allocations matters, because
  // the checks compare addresses before and after the slide.
  const uint32_t d = SoundDescriptorCreate();
  SoundDescriptor& x = At<SoundDescriptor>(d);
  const uint32_t main = x.main_sound;
  const uint32_t extra = x.extra_sounds[3];
  const uint32_t target = Zeroed(16);
  // Markers in the records prove that the new address leads to the same contents and not just to
  // some lower block.
  At<SoundRecord44>(main).word8 = 5;
  At<SoundRecord44>(main).word12 = target;
  At<SoundRecord44>(extra).word8 = 8;
  const uint32_t request = Zeroed(sizeof(SoundLevelSet));
  const uint32_t request_block = Zeroed(kSoundOwnedBlockSize);
  // The block hangs off the request, two steps from the descriptor, so the mark has to go on
  // through the level set.
  At<SoundLevelSet>(request).block = request_block;
  x.request = request;
  const uint32_t object = Zeroed(64);
  At<uint32_t>(object) = 0x77;
  x.objects[0] = 0x1FFF;  // a plain number: left alone
  x.objects[2] = object;
  x.object_count = 3;
  FreeGap(gap);

  be<uint32_t> root = d;
  // The relocation both rewrites the root field and returns the new address, and the mark needs
  // that new address.
  SetRoots([&] {
    const uint32_t moved = core::GcRelocateField(root);
    SoundDescriptorMark(moved);
    SoundDescriptorMark(moved);  // marked already: not walked again
  });
  core::GcCollect();
  // The root was rewritten during the collection. The reference x still points at the old place,
  // so the checks go through y.
  ASSERT_LT(uint32_t(root), d);
  const SoundDescriptor& y = At<SoundDescriptor>(root);
  EXPECT_LT(uint32_t(y.main_sound), main);
  EXPECT_EQ(At<SoundRecord44>(y.main_sound).word8, 5u);
  EXPECT_LT(uint32_t(At<SoundRecord44>(y.main_sound).word12), target);
  EXPECT_LT(uint32_t(y.extra_sounds[3]), extra);
  EXPECT_EQ(At<SoundRecord44>(y.extra_sounds[3]).word8, 8u);
  EXPECT_LT(uint32_t(y.request), request);
  EXPECT_LT(uint32_t(At<SoundLevelSet>(y.request).block), request_block);
  EXPECT_EQ(y.objects[0], 0x1FFFu);
  EXPECT_LT(uint32_t(y.objects[2]), object);
  EXPECT_EQ(At<uint32_t>(y.objects[2]), 0x77u);
}

TEST_F(SoundDescriptorGcTest, SoundBindingsFollowTheirSetsAndRequestObject) {
  const uint32_t gap = Zeroed(4096);
  const uint32_t cue = Zeroed(sizeof(SoundCueBinding));
  const uint32_t ref = Zeroed(sizeof(SoundSetBinding));
  const uint32_t request = Zeroed(sizeof(SoundRequestBinding));
  const uint32_t set = StreamRecord168Create();
  const uint32_t descriptor = SoundDescriptorCreate();
  At<SoundDescriptor>(descriptor).index = 6;
  // The set reaches its descriptor only through the array's storage, so three blocks have to be
  // followed: the set, the storage and the descriptor.
  ASSERT_TRUE(core::ShortArrayPushWord(set + uint32_t(offsetof(StreamRecord168, items)), descriptor));
  const uint32_t object = Zeroed(32);
  // Two bindings share one set, so it is reached twice in a collection and must still be moved
  // once.
  At<SoundCueBinding>(cue).sound_set = set;
  At<SoundSetBinding>(ref).sound_set = set;
  At<SoundRequestBinding>(request).sound_object = object;
  FreeGap(gap);

  be<uint32_t> roots[3] = {cue, ref, request};
  SetRoots([&] {
    for (auto& r : roots) core::GcVisitObject(core::GcRelocateField(r));
    SoundCueBindingMark(roots[0]);
    SoundSetBindingMark(roots[1]);
    SoundRequestBindingMark(roots[2]);
  });
  core::GcCollect();
  const uint32_t moved_set = At<SoundCueBinding>(roots[0]).sound_set;
  EXPECT_LT(moved_set, set);
  // Both bindings must agree on the one new address.
  EXPECT_EQ(uint32_t(At<SoundSetBinding>(roots[1]).sound_set), moved_set);
  const StreamRecord168& q = At<StreamRecord168>(moved_set);
  const uint32_t moved_descriptor = At<be<uint32_t>>(q.items.data);
  EXPECT_LT(moved_descriptor, descriptor);
  EXPECT_EQ(At<SoundDescriptor>(moved_descriptor).index, 6);
  EXPECT_LT(uint32_t(At<SoundRequestBinding>(roots[2]).sound_object), object);
}

}  // namespace
}  // namespace tarn::objects
