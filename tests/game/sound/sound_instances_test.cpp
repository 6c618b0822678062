// Sound instances: release of each type with its voice, timers, children, members and list
// links; the owner's link record freed with the last stopping instance of its key; creation
// under the instance limit, the id counter, the type table, random factors and sequence words.
#include "game/sound/manager/sound_constant_tables.h"
#include "game/sound/core/sound_instances.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "bridge/guest_invoke.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/output/sound_out_requests.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/crt_random.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/sound/sound_instance_fixture.h"
#include "tests/game/sound/sound_manager_running_fixture.h"

namespace tarn::sound {
namespace {

// Most tests end by comparing the engine heap's byte count with a known amount: 0 when no manager
// was started, ManagerHeap() when one was. Output and DirectVoice start the manager on first use,
// which keeps the plain tests free of its blocks.
class SoundInstancesTest : public SoundInstanceFixture {
 protected:
  void SetUp() override {
    SoundInstanceFixture::SetUp();
    *g_sound_instance_id_counter = 1;
    // A guest word for calls that take the address of a pointer: Release puts an instance in it,
    // Create an action. It comes from the guest heap, which the engine heap's byte count does not
    // include.
    slot_ = orvix::console::GuestMalloc(4);
  }
  void TearDown() override {
    // The manager goes first, while the heap that holds its blocks is still up.
    running_.Stop();
    SoundInstanceFixture::TearDown();
  }
  // An output voice of the kind over a one-second tone of a running manager (started at the
  // first call; its blocks and the tone stay until the end and are counted in ManagerHeap). What
  uint32_t Output(int32_t kind) {
    Run();
    return SoundManagerRunning::OutputVoice(kind, tone_);
  }
  // A direct voice over the running manager's silent sound: an instance slot.
  uint32_t DirectVoice() {
    Run();
    return running_.SilentVoice();
  }
  void Run() {
    if (running_.Address() != 0) return;
    // Measured as a difference because a test may already have instances in the heap when its
    // first voice starts the manager. Their bytes must not be counted as the manager's.
    const uint32_t before = *g_sound_heap_bytes;
    running_.Start();
    tone_ = running_.ToneNode(48000);
    manager_heap_ = *g_sound_heap_bytes - before;
  }
  // Whether the manager still plays a slot's sound.
  bool Plays(uint32_t sound) const { return running_.Plays(sound); }
  uint32_t ManagerHeap() const { return manager_heap_; }
  // The manager's sound of an output voice.
  SoundPlayback& SoundOf(uint32_t voice) {
    // A voice handle leads to its pool record, whose output_id is the address of the manager's
    // playback. That playback in turn names the request RequestOf reads.
    return At<SoundPlayback>(SoundVoicePoolRecord(voice)->output_id);
  }
  SoundOutVoiceRequest& RequestOf(uint32_t voice) { return At<SoundOutVoiceRequest>(SoundOf(voice).request); }
  // A bare instance of the type in the engine heap, its timers and voice unset.
  uint32_t Make(int32_t type, int32_t key = 0, int32_t owner = 0) {
    const uint32_t i = SoundHeapAlloc(sizeof(SoundInstance));
    SoundMemFill(i, 0, sizeof(SoundInstance));
    SoundInstance& in = I(i);
    in.type = type;
    in.key = key;
    in.owner = owner;
    // On a leaf this word is the voice, and none is kSoundNoVoice rather than 0. On a switch the
    // same word is the child, where 0 means none.
    in.word32 = type == kSoundInstanceLeaf ? kSoundNoVoice : 0;
    in.start_fade_timer = kSoundNoTimer;
    in.fade_out_timer = kSoundNoTimer;
    in.pause_fade_timer = kSoundNoTimer;
    return i;
  }
  // Appends to the header's list (the instance list by default).
  void Link(uint32_t i, uint32_t list = g_sound_instance_list.address()) {
    SoundInstanceList& l = At<SoundInstanceList>(list);
    I(i).list = list;
    // The old tail is read for the back link before l.last moves to the new instance. The list
    // word set above is what lets a release find the header to unlink from, be it the instance
    // list or a group's own child list.
    I(i).previous = l.last;
    if (l.last != 0) I(l.last).next = i; else l.first = i;
    l.last = i;
    l.count = l.count + 1;
  }
  // Walks forward while checking the back links, then the tail and the count, so a bad unlink
  // fails here even when the forward order looks right. The cap of 200 lies above the instance
  // limit and keeps a looping list from hanging the test.
  std::vector<uint32_t> Listed() {
    std::vector<uint32_t> out;
    uint32_t previous = 0;
    for (uint32_t i = g_sound_instance_list->first; i != 0 && out.size() < 200; i = I(i).next) {
      EXPECT_EQ(I(i).previous, previous);
      out.push_back(i);
      previous = i;
    }
    EXPECT_EQ(g_sound_instance_list->last, previous);
    EXPECT_EQ(g_sound_instance_list->count, int32_t(out.size()));
    return out;
  }
  // The release takes the address of the word holding the instance and clears that word, so a
  // caller is not left with a pointer to freed memory.
  void Release(uint32_t i) {
    At<be<uint32_t>>(slot_) = i;
    SoundInstanceRelease(slot_);
    EXPECT_EQ(At<be<uint32_t>>(slot_), 0u) << "the slot reads 0 after the release";
  }
  // A bare block of 24 bytes in place of a started timer. It is enough where a test asks only
  // whether the timer's memory is given back.
  uint32_t Timer() { return SoundHeapAlloc(24); }
  // An action record of the type with its other words zero.
  uint32_t Action(uint32_t type) {
    const uint32_t a = orvix::console::GuestMalloc(96);
    SoundMemFill(a, 0, 96);
    At<be<uint32_t>>(a + 4) = type;
    return a;
  }
  // The default key 5 and owner 9 are the pair the sequence and lookup tests build their matching
  // leaves with.
  uint32_t Create(uint32_t action, int32_t key = 5, int32_t owner = 9) {
    At<be<uint32_t>>(slot_) = action;
    return SoundInstanceCreate(-1, key, owner, slot_);
  }

  uint32_t slot_ = 0;
  SoundManagerRunning running_;
  uint32_t tone_ = 0, manager_heap_ = 0;
};

// The rounds share one manager, so each must leave its playbacks, requests and pool voices at zero
// or the next round's counts would be off.
TEST_F(SoundInstancesTest, LeafReleaseFreesItsVoiceByKindAndItsTimers) {
  // Kind 0 stops its slot's pool voice; kinds 1 to 3 stop their manager sound (its playback and
  // the voice record go); kinds 4 and 5 keep no voice of their own and release none.
  for (int32_t kind = 0; kind <= 5; ++kind) {
    SCOPED_TRACE(kind);
    const uint32_t leaf = Make(kSoundInstanceLeaf);
    I(leaf).voice_kind = kind;
    const uint32_t slot = kind == 0 ? DirectVoice() : 0;
    // Read before the release, because afterwards the slot is free and no longer names its sound.
    const uint32_t voice = kind == 0 ? uint32_t(SlotAt(slot).voice) : 0;
    const bool output = kind >= 1 && kind <= 3;
    // 0x1234 is no voice that was ever created. For kinds 4 and 5 the release must leave this word
    // alone, and the unchanged counts below show that it does.
    I(leaf).word32 = kind == 0 ? slot : (output ? Output(kind) : 0x1234);
    if (output) {
      ASSERT_NE(I(leaf).word32, kSoundNoVoice);
      EXPECT_EQ(running_.Manager().playbacks.count, 1u);
    }
    I(leaf).start_fade_timer = Timer();
    I(leaf).fade_out_timer = Timer();
    I(leaf).pause_fade_timer = Timer();
    Link(leaf);
    Release(leaf);
    if (kind == 0) {
      EXPECT_FALSE(Plays(voice)) << "the slot's sound is stopped";
      EXPECT_EQ(SlotAt(slot).free, 1u) << "the leaf's slot is stopped";
      EXPECT_EQ(SlotAt(slot).live, 0u);
    }
    if (running_.Address() != 0) {
      EXPECT_EQ(running_.Manager().playbacks.count, 0u);
      EXPECT_EQ(running_.Manager().scheduler.requests.count, 0u);
    }
    EXPECT_EQ(SoundVoicesInUse(), 0u);
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(*g_sound_heap_bytes, ManagerHeap()) << "the record, its voice and its three timers are freed";
  }
}

// Make sets the voice to kSoundNoVoice and no manager is started, so the byte count must fall all
// the way to 0. The timers therefore go even when the voice part of the release has nothing to do.
TEST_F(SoundInstancesTest, LeafWithoutVoiceStillFreesItsTimers) {
  const uint32_t a = Make(kSoundInstanceLeaf);
  I(a).fade_out_timer = Timer();
  Link(a);
  Release(a);
  EXPECT_EQ(*g_sound_heap_bytes, 0u);

}

// drop selects the head, the middle and the tail in turn, since each changes different links. With
// drop = 1 the list must read made[0], made[2], with made[2].previous pointing at made[0].
TEST_F(SoundInstancesTest, ReleaseUnlinksFromAnyPlaceOfTheList) {
  for (int drop = 0; drop < 3; ++drop) {
    SCOPED_TRACE(drop);
    uint32_t made[3];
    for (uint32_t& m : made) {
      m = Make(7);  // a type outside 1 to 4 runs only the common tail
      Link(m);
    }
    Release(made[drop]);
    std::vector<uint32_t> expected;
    for (int k = 0; k < 3; ++k)
      if (k != drop) expected.push_back(made[k]);
    EXPECT_EQ(Listed(), expected);
    for (uint32_t m : expected) Release(m);
    EXPECT_EQ(g_sound_instance_list->first, 0u);
    EXPECT_EQ(g_sound_instance_list->last, 0u);
    EXPECT_EQ(*g_sound_heap_bytes, 0u);
  }
}

TEST_F(SoundInstancesTest, ContainersReleaseTheirWholeTree) {
  // A group of a leaf and a switch whose child is a leaf; the group is the only listed one.
  const uint32_t group = Make(kSoundInstanceGroup);
  const uint32_t leaf = Make(kSoundInstanceLeaf);
  I(leaf).voice_kind = 0;
  I(leaf).word32 = DirectVoice();
  const uint32_t leaf_voice = SlotAt(I(leaf).word32).voice;
  const uint32_t sw = Make(kSoundInstanceSwitch);
  const uint32_t inner = Make(kSoundInstanceLeaf);
  I(inner).voice_kind = 2;
  I(inner).word32 = Output(2);
  I(inner).fade_out_timer = Timer();
  I(sw).word32 = inner;
  // The children's list header lives in guest memory outside the engine heap, so it does not
  // disturb the byte count. The group itself knows just its first child; the others follow through
  // next.
  const uint32_t children = orvix::console::GuestMalloc(sizeof(SoundInstanceList));
  At<SoundInstanceList>(children) = SoundInstanceList{0, 0, 0};
  Link(leaf, children);
  Link(sw, children);
  I(group).word28 = leaf;
  // Releasing this one listed instance has to reach both leaves, one of them through the switch.
  Link(group);
  Release(group);
  EXPECT_FALSE(Plays(leaf_voice)) << "the leaf's sound is stopped";
  EXPECT_EQ(running_.Manager().playbacks.count, 0u) << "the inner leaf's sound is stopped";
  EXPECT_EQ(SoundVoicesInUse(), 0u);
  EXPECT_TRUE(Listed().empty());
  EXPECT_EQ(*g_sound_heap_bytes, ManagerHeap());
}

TEST_F(SoundInstancesTest, HolderReleasesListedMembersByIdAndItsChild) {
  const uint32_t holder = Make(kSoundInstanceHolder);
  // On a holder, word28, word32 and word36 together form a list header of first, last and count.
  // Its nodes carry instance ids, not addresses, so a member that has ended in the meantime is
  // simply not found.
  const uint32_t members = holder + uint32_t(offsetof(SoundInstance, word28));
  // Listed, but named by no node: it has to survive the holder's release, which shows that members
  // are chosen by id.
  const uint32_t kept = Make(7);
  I(kept).id = 40;
  const uint32_t member = Make(kSoundInstanceLeaf);
  I(member).id = 41;
  I(member).voice_kind = 0;
  I(member).word32 = DirectVoice();
  const uint32_t member_voice = SlotAt(I(member).word32).voice;
  Link(kept);
  Link(member);
  // Member nodes for id 41 and for id 99, which is no longer listed.
  for (uint32_t id : {41u, 99u}) {
    const uint32_t node = SoundHeapAlloc(sizeof(SoundCoreListNode));
    SoundCoreList& l = At<SoundCoreList>(members);
    // The node's words are payload, next, previous and list. previous takes the old tail, so this
    // must come before l.last moves on.
    At<SoundCoreListNode>(node) = SoundCoreListNode{id, 0, l.last, members};
    if (l.last != 0) At<SoundCoreListNode>(l.last).next = node; else l.first = node;
    l.last = node;
    l.count = l.count + 1;
  }
  const uint32_t child = Make(kSoundInstanceLeaf);
  I(child).voice_kind = 0;
  I(child).word32 = DirectVoice();
  const uint32_t child_voice = SlotAt(I(child).word32).voice;
  // The holder now leads to voices by two routes: the ids in its member list and this child
  // pointer. A release has to follow both.
  I(holder).word40 = child;
  Link(holder);
  Release(holder);
  EXPECT_FALSE(Plays(member_voice)) << "the listed member's sound is stopped";
  EXPECT_FALSE(Plays(child_voice)) << "and the child's";
  EXPECT_EQ(Listed(), std::vector<uint32_t>{kept});
  Release(kept);
  EXPECT_EQ(*g_sound_heap_bytes, ManagerHeap()) << "both member nodes are freed";
}

TEST_F(SoundInstancesTest, LastStoppingInstanceOfAKeyFreesTheOwnersLinkRecord) {
  const uint32_t header = SoundHandleMapHeader();
  SoundTreeHeaderInit(header);
  const uint32_t handle = orvix::console::GuestMalloc(4);
  At<be<int32_t>>(handle) = 9;
  const uint32_t element = SoundHandleMapFindOrAdd(header, handle);
  ASSERT_NE(element, 0u);
  // Taken after the map entry exists and before any record, so the entry's own bytes are left out
  // of the comparison at the end.
  const uint32_t before = *g_sound_heap_bytes;
  SoundObjectEntry& e = At<SoundObjectEntry>(element);
  // The three link words inside the entry act as a list header, and each record points back to the
  // address of the first of them.
  const uint32_t list = element + uint32_t(offsetof(SoundObjectEntry, first_link));
  uint32_t links[2];
  for (int k = 0; k < 2; ++k) {
    links[k] = SoundHeapAlloc(sizeof(SoundLinkRecord));
    SoundMemFill(links[k], 0, sizeof(SoundLinkRecord));
    SoundLinkRecord& r = At<SoundLinkRecord>(links[k]);
    r.key = 5 + k;
    r.ramp_timer = Timer();
    r.list = list;
    r.previous = e.last_link;
    if (e.last_link != 0) At<SoundLinkRecord>(e.last_link).next = links[k]; else e.first_link = links[k];
    e.last_link = links[k];
    e.link_count = e.link_count + 1;
  }
  // Two marked instances share key 6 and one unmarked instance has key 5. The record of a key goes
  // when a marked instance is released and no other instance of the same key and owner is listed.
  const uint32_t first = Make(7, 6, 9);
  const uint32_t second = Make(7, 6, 9);
  const uint32_t unmarked = Make(7, 5, 9);
  I(first).stopping = 1;
  I(second).stopping = 1;
  Link(first);
  Link(second);
  Link(unmarked);
  Release(first);
  EXPECT_EQ(e.link_count, 2u) << "another instance of key 6 and owner 9 is listed";
  // This is the last listed instance of key 5, so the missing stopping mark alone keeps that key's
  // record in place.
  Release(unmarked);
  EXPECT_EQ(e.link_count, 2u) << "an instance without the stopping mark frees nothing";
  Release(second);
  EXPECT_EQ(e.link_count, 1u);
  EXPECT_EQ(e.first_link, links[0]);
  EXPECT_EQ(e.last_link, links[0]);
  EXPECT_EQ(At<SoundLinkRecord>(links[0]).next, 0u);
  // The record of key 5 is still linked by design, so the test frees it and its timer by hand to
  // make the heap comparison exact.
  SoundHandleFree(At<SoundLinkRecord>(links[0]).ramp_timer);
  SoundHeapFree(links[0]);
  EXPECT_EQ(*g_sound_heap_bytes, before) << "the record of key 6 went with its timer";
}

TEST_F(SoundInstancesTest, AStopMarkWithNothingPlayingReleasesTheKeysChangeAtOnce) {
  const uint32_t header = SoundHandleMapHeader();
  SoundTreeHeaderInit(header);
  const uint32_t handle = orvix::console::GuestMalloc(4);
  At<be<int32_t>>(handle) = 9;
  const uint32_t element = SoundHandleMapFindOrAdd(header, handle);
  ASSERT_NE(element, 0u);
  SoundObjectEntry& e = At<SoundObjectEntry>(element);
  const uint32_t before = *g_sound_heap_bytes;
  // One record, head and tail of its list, without a timer.
  const uint32_t record = SoundHeapAlloc(sizeof(SoundLinkRecord));
  SoundMemFill(record, 0, sizeof(SoundLinkRecord));
  At<SoundLinkRecord>(record).key = 6;
  // Marks the record as having no timer. The release must notice this and free the record alone,
  // not pass the mark on as a handle.
  At<SoundLinkRecord>(record).ramp_timer = kSoundNoTimer;
  At<SoundLinkRecord>(record).list = element + uint32_t(offsetof(SoundObjectEntry, first_link));
  e.first_link = record;
  e.last_link = record;
  e.link_count = 1;
  const uint32_t playing = Make(7, 6, 9);
  Link(playing);
  // While an instance of the key is listed, the call sets the mark on it and leaves the record for
  // that instance's own release.
  SoundMarkKeyStopping(6, 9);
  EXPECT_EQ(I(playing).stopping, 1u);
  EXPECT_EQ(e.link_count, 1u) << "the playing instance releases it when it finishes";
  // The mark is taken off again so that this release leaves the record in place. With it set, the
  // release would free the record and the next calls would have nothing to act on.
  I(playing).stopping = 0;
  Release(playing);
  SoundMarkKeyStopping(5, 9);
  EXPECT_EQ(e.link_count, 1u) << "another key's record stays";
  SoundMarkKeyStopping(6, 9);
  EXPECT_EQ(e.link_count, 0u);
  EXPECT_EQ(e.first_link, 0u);
  EXPECT_EQ(e.last_link, 0u);
  EXPECT_EQ(*g_sound_heap_bytes, before) << "freed, and no timer was given back";
  const uint32_t nodes = At<be<uint32_t>>(header + 16);
  // Owner 12 was never added to the map. Marking has to look the owner up without creating it, or
  // stopping unknown owners would grow the map by an entry each time.
  SoundMarkKeyStopping(6, 12);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(header + 16)), nodes) << "a handle without entry gets none";
}

// The count is written by hand instead of making 127 instances, since creation tests that number
// and does not walk the list. 127 still passes and 128 is refused; 129 and 1000 show that the test
// is "at least the limit", not "equal to it".
TEST_F(SoundInstancesTest, CreationStopsAtTheInstanceLimitAndLeavesTheListAlone) {
  // The report slot is preset to 2 so that a report, which leaves 1, can be told from no report.
  // The loop sets it again after each refusal for the same reason.
  g_sound_report_tables->slots[21] = 2;
  g_sound_instance_list->count = 127;
  const uint32_t made = Create(Action(1));
  ASSERT_NE(made, 0u);
  EXPECT_EQ(g_sound_instance_list->count, 127) << "creation neither links nor counts";
  EXPECT_EQ(I(made).list, 0u);
  EXPECT_EQ(g_sound_report_tables->slots[21], 2u);
  SoundHeapFree(made);
  for (int32_t count : {128, 129, 1000}) {
    g_sound_instance_list->count = count;
    EXPECT_EQ(Create(Action(1)), 0u) << count;
    EXPECT_EQ(g_sound_report_tables->slots[21], 1u) << "reported on slot 21";
    g_sound_report_tables->slots[21] = 2;
  }
  EXPECT_EQ(*g_sound_heap_bytes, 0u);
}

TEST_F(SoundInstancesTest, IdsCountUpAndNeverHandOutMinusOne) {
  struct Case {
    int32_t counter, id, after;
  };
  // The counter holds the next id to hand out. From -2 the next would be -1, which is skipped
  // together with 0, so the counter moves to 1. From 0x7FFFFFFF it wraps to INT32_MIN and goes on
  // counting up from there.
  for (const Case c : {Case{1, 1, 2}, Case{-2, -2, 1}, Case{0x7FFFFFFF, 0x7FFFFFFF, INT32_MIN}, Case{-3, -3, -2}}) {
    *g_sound_instance_id_counter = c.counter;
    const uint32_t made = Create(Action(2));
    EXPECT_EQ(I(made).id, c.id);
    EXPECT_EQ(*g_sound_instance_id_counter, c.after);
    SoundHeapFree(made);
  }
}

TEST_F(SoundInstancesTest, ActionTypesGiveTheInstanceTypesAndTheirWords) {
  struct Case {
    uint32_t action_type;
    int32_t type;
    uint32_t word28, word32;
    int32_t word36;
  };
  // Each row gives the action type, the instance type it becomes and the three type-dependent
  // words. For a leaf these are the sequence word (-1 for none), the voice (none) and the factor,
  // which is exactly 0x10000 because the action has no variation. Action types without an instance
  // type of their own give type 0.
  const Case cases[] = {
      {1, 1, 0xFFFFFFFF, kSoundNoVoice, 0x10000}, {5, 1, 0xFFFFFFFF, kSoundNoVoice, 0x10000},
      {9, 1, 0xFFFFFFFF, kSoundNoVoice, 0x10000}, {11, 2, 0xFFFFFFFE, 0, 0},
      {4, 3, 0, 0, 0},                           {12, 4, 0, 0, 0},
      {2, 0, 0, 0, 0},                           {3, 0, 0, 0, 0},
      {8, 0, 0, 0, 0},                           {10, 0, 0, 0, 0},
      {0, 0, 0, 0, 0},                           {13, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action_type);
    const uint32_t action = Action(c.action_type);
    At<be<uint32_t>>(action + 8) = 0xABCD;
    // A block full of stale bytes: every word comes out defined.
    const uint32_t block = SoundHeapAlloc(sizeof(SoundInstance));
    SoundMemFill(block, 0xA5, sizeof(SoundInstance));
    At<be<uint32_t>>(slot_) = action;
    // The initialiser works in place and returns the block it was given, so the caller keeps
    // ownership and frees it below.
    ASSERT_EQ(SoundInstanceInit(block, 33, 5, 9, slot_), block);
    const SoundInstance& in = I(block);
    EXPECT_EQ(in.action, action);
    EXPECT_EQ(in.event_id, 33);
    EXPECT_EQ(in.key, 5);
    EXPECT_EQ(in.owner, 9);
    EXPECT_EQ(in.type, c.type);
    EXPECT_EQ(in.word28, c.word28);
    EXPECT_EQ(in.word32, c.word32);
    EXPECT_EQ(in.word36, c.word36);
    const bool leaf = c.type == kSoundInstanceLeaf;
    // A leaf copies the action's word at +8 here. Other types must read 0, because on a holder
    // this word is the child pointer and a stray value would be followed as an instance.
    EXPECT_EQ(in.word40, leaf ? 0xABCDu : 0u);
    // The start and fade-out timers get the no-timer mark just on leaves, while the pause fade's
    // timer gets it on every type, since a pause can be applied to a container's top as well.
    EXPECT_EQ(in.start_fade_timer, leaf ? kSoundNoTimer : 0u);
    EXPECT_EQ(in.fade_out_timer, leaf ? kSoundNoTimer : 0u);
    EXPECT_EQ(in.voice_group, leaf ? -1 : 0);
    EXPECT_EQ(in.pause_fade_timer, kSoundNoTimer);
    EXPECT_EQ(in.continue_word, 1);
    EXPECT_EQ(in.pause_fade_word, 0u);
    EXPECT_EQ(At<be<uint32_t>>(block + 112), 0u);
    // Words that start at zero whatever the type, checked by raw offset. A word the initialiser
    // missed would still show the 0xA5 fill.
    for (uint32_t off : {20u, 44u, 52u, 64u, 96u, 100u, 108u, 124u, 128u, 132u, 136u, 144u, 148u, 152u})
      EXPECT_EQ(At<be<uint32_t>>(block + off), 0u) << off;
    SoundHeapFree(block);
  }
  EXPECT_EQ(*g_sound_heap_bytes, 0u);
}

// The factor is 0x10000 + draw - variation with a draw from 0 to twice the variation. A variation
// of 0x4000 thus gives 0xC000 to 0x14000, or 0.75 to 1.25. Type 1 keeps its variation at +12,
// types 6 and 7 at +20.
TEST_F(SoundInstancesTest, RandomFactorsSpreadAroundUnityByTheVariation) {
  struct Case {
    uint32_t action_type, offset, variation;
  };
  for (const Case c : {Case{1, 12, 0x4000}, Case{6, 20, 0x100}, Case{7, 20, 0x10000}}) {
    SCOPED_TRACE(c.action_type);
    const uint32_t action = Action(c.action_type);
    At<be<uint32_t>>(action + c.offset) = c.variation;
    // The same seed gives the draw the instance takes: a value from 0 to twice the variation.
    orvix::console::GuestSrand(c.action_type);
    const int32_t draw = SoundRandomUpTo(int32_t(2 * c.variation));
    EXPECT_GE(draw, 0);
    EXPECT_LE(draw, int32_t(2 * c.variation));
    // Seeds again so that the creation takes the very draw computed above. Without it the
    // generator would already be one value further on.
    orvix::console::GuestSrand(c.action_type);
    const uint32_t made = Create(action);
    EXPECT_EQ(I(made).word36, int32_t(0x10000 + draw - int32_t(c.variation)));
    SoundHeapFree(made);
  }
  // Type 9 has no variation and a type 1 word at +20 is not its variation.
  const uint32_t nine = Action(9);
  At<be<uint32_t>>(nine + 12) = 0x4000;
  At<be<uint32_t>>(nine + 20) = 0x4000;
  orvix::console::GuestSrand(9);
  const uint32_t made = Create(nine);
  EXPECT_EQ(I(made).word36, 0x10000);
  // After the creation, the next value must equal the first value that follows a fresh seed of 9.
  // Had the creation drawn a number, this would be the second value instead.
  const int32_t first = orvix::console::GuestRand();
  orvix::console::GuestSrand(9);
  EXPECT_EQ(orvix::console::GuestRand(), first) << "no draw was taken";
  SoundHeapFree(made);
}

TEST_F(SoundInstancesTest, SequenceWordsReuseASiblingOrGoOneAboveTheLargest) {
  const uint32_t shared = Action(1);
  // The word at +64 makes an action share sequence words. A leaf of an action without it keeps
  // 0xFFFFFFFF.
  At<be<uint32_t>>(shared + 64) = 1;
  const uint32_t plain = Action(1);
  // No shared-sequence word: none; with it and nothing listed: 1.
  uint32_t made = Create(plain);
  EXPECT_EQ(I(made).word28, 0xFFFFFFFFu);
  SoundHeapFree(made);
  made = Create(shared);
  EXPECT_EQ(I(made).word28, 1u);
  SoundHeapFree(made);

  // Leaves with words 3, -1 and 7, none reusable (other key, no shared word, fade-out running),
  // one of them inside a group under a switch.
  const uint32_t a = Make(kSoundInstanceLeaf, 4, 9);
  I(a).action = shared;
  I(a).word28 = 3;
  const uint32_t b = Make(kSoundInstanceLeaf, 5, 9);
  I(b).action = plain;
  // This word must count as -1 when the largest is sought. Taken as unsigned it would win over 7,
  // and adding one would wrap to 0.
  I(b).word28 = 0xFFFFFFFF;
  const uint32_t c = Make(kSoundInstanceLeaf, 5, 9);
  I(c).action = shared;
  I(c).word28 = 7;
  // A leaf that is fading out is on its way to ending, so its word is not reused, although it
  // still counts towards the largest.
  I(c).fade_out_timer = Timer();
  const uint32_t group = Make(kSoundInstanceGroup);
  I(group).word28 = c;
  const uint32_t sw = Make(kSoundInstanceSwitch);
  I(sw).word32 = group;
  Link(a);
  Link(b);
  Link(sw);
  // The largest of 3, -1 and 7 plus one is 8. The 7 is found only if the search goes from the
  // listed switch through its group down to the leaf.
  made = Create(shared);
  EXPECT_EQ(I(made).word28, 8u);
  SoundHeapFree(made);

  // A reusable leaf of the key and owner behind a child holder gives its own word.
  const uint32_t d = Make(kSoundInstanceLeaf, 5, 9);
  I(d).action = shared;
  I(d).word28 = 2;
  const uint32_t holder = Make(kSoundInstanceHolder);
  I(holder).word40 = d;
  Link(holder);
  // The answer is now 2 although 7 is still listed: a reusable leaf takes precedence over counting
  // on, and the search goes past unusable leaves to find it.
  made = Create(shared);
  EXPECT_EQ(I(made).word28, 2u);
  SoundHeapFree(made);
}

// The counter passed in collects the largest sequence word met on the way, which is how a failed
// search can still tell the caller where to go on. The leaf's key and owner are 0, so a search for
// 5 and 9 never matches it, but its word 4 is recorded.
TEST_F(SoundInstancesTest, LeafSearchEndsOnALoopingTree) {
  const uint32_t sw = Make(kSoundInstanceSwitch);
  I(sw).word32 = sw;
  const uint32_t counter = orvix::console::GuestMalloc(4);
  At<be<int32_t>>(counter) = 0;
  EXPECT_EQ(SoundInstanceLeafSearch(5, 9, sw, counter), 0u);
  const uint32_t group = Make(kSoundInstanceGroup);
  const uint32_t leaf = Make(kSoundInstanceLeaf);
  I(leaf).word28 = 4;
  I(group).word28 = leaf;
  I(leaf).next = group;  // the group is its own child's sibling
  EXPECT_EQ(SoundInstanceLeafSearch(5, 9, group, counter), 0u);
  EXPECT_EQ(At<be<int32_t>>(counter), 4);
}

TEST_F(SoundInstancesTest, LoopingTreesAreWalkedAtMostTheInstanceLimitAndReleasedOnceEach) {
  // A group whose switch child leads back to the group: the leaf's voice is reached again and
  // again until the walk has taken as many steps as there can be instances.
  Run();
  // Read after Run, so that the manager's blocks are already in and the later comparisons see just
  // the instances and their voice.
  const uint32_t heap_before = *g_sound_heap_bytes;
  const uint32_t group = Make(kSoundInstanceGroup), sw = Make(kSoundInstanceSwitch), leaf = Make(kSoundInstanceLeaf);
  I(leaf).voice_kind = 0;
  I(leaf).word32 = DirectVoice();
  const uint32_t leaf_slot = I(leaf).word32;
  I(group).word28 = leaf;
  I(leaf).next = sw;
  I(sw).word32 = group;
  SoundInstancePauseLeaves(group);
  EXPECT_EQ(SlotAt(leaf_slot).paused, 1u) << "the leaf is reached and the walk ends";
  EXPECT_EQ(SoundInstanceLeafValue(sw), kSoundUnsetMarker) << "a switch to a group gives no value";

  // Releases of loops free every instance once and leave the heap as it was.
  SoundSlotStop(leaf_slot);
  I(leaf).word32 = kSoundNoVoice;
  Release(group);
  EXPECT_EQ(*g_sound_heap_bytes, heap_before);
  // The shortest loop, an instance that is its own child. Following the pointer after the free
  // would release it twice.
  const uint32_t self = Make(kSoundInstanceSwitch);
  I(self).word32 = self;
  Release(self);
  // A loop of two types, through word40 one way and word32 the other, so the protection cannot
  // rest on a single type's branch.
  const uint32_t holder = Make(kSoundInstanceHolder), back = Make(kSoundInstanceSwitch);
  I(holder).word40 = back;
  I(back).word32 = holder;
  Release(holder);
  EXPECT_EQ(*g_sound_heap_bytes, heap_before);
}

// A leaf is alive when its action's word at +56 is set and its own continue word is set as well.
// Containers pass the question down and ignore their own continue word as soon as they have a
// child.
TEST_F(SoundInstancesTest, ATreeIsAliveWhileALeafOfItStillPlays) {
  const uint32_t playing = Action(1), ended = Action(1);
  At<be<uint32_t>>(playing + 56) = 1;
  auto leaf = [&](uint32_t action, int32_t continuing) {
    const uint32_t l = Make(kSoundInstanceLeaf);
    I(l).action = action;
    I(l).continue_word = continuing;
    return l;
  };
  // One call goes through the guest address to cover that entry. The others call the function
  // directly, as the logic behind it is the same.
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundInstanceAlive), leaf(playing, 1)), 1u);
  EXPECT_EQ(SoundInstanceAlive(leaf(playing, 0)), 0u) << "its continue word cleared by a stop";
  EXPECT_EQ(SoundInstanceAlive(leaf(ended, 1)), 0u);
  // Switches and holders follow their child, or answer by their own continue word without one.
  const uint32_t sw = Make(kSoundInstanceSwitch), holder = Make(kSoundInstanceHolder);
  I(sw).continue_word = 1;
  EXPECT_EQ(SoundInstanceAlive(sw), 1u);
  // The switch's own continue word is still 1, but its ended child decides now, so the answer
  // turns to 0.
  I(sw).word32 = leaf(ended, 1);
  EXPECT_EQ(SoundInstanceAlive(sw), 0u);
  I(holder).word40 = sw;
  I(sw).word32 = leaf(playing, 1);
  EXPECT_EQ(SoundInstanceAlive(holder), 1u);
  // A group: any child; children of other types and an empty group give 0.
  const uint32_t group = Make(kSoundInstanceGroup), odd = Make(5), quiet = leaf(ended, 1);
  EXPECT_EQ(SoundInstanceAlive(group), 0u);
  // The chain grows step by step: odd, then quiet, then inner. None of the first two may end the
  // walk, or the playing leaf behind inner would not be found.
  I(group).word28 = odd;
  I(odd).next = quiet;
  EXPECT_EQ(SoundInstanceAlive(group), 0u);
  const uint32_t inner = Make(kSoundInstanceGroup);
  I(quiet).next = inner;
  I(inner).word28 = holder;
  EXPECT_EQ(SoundInstanceAlive(group), 1u) << "through the inner group's holder";
  I(inner).word28 = inner;  // a group among its own children: cut, not walked for ever
  EXPECT_EQ(SoundInstanceAlive(group), 0u);
}

TEST_F(SoundInstancesTest, ActionWordAndSwitchLookupReadOnlyTheirActions) {
  for (uint32_t type = 0; type <= 13; ++type) {
    const uint32_t action = Action(type);
    At<be<uint32_t>>(action + 8) = 0x55;
    At<be<uint32_t>>(slot_) = action;
    // The word at +8 is filled for all types, so the types that do not have it must be told apart
    // by type and answer 0 rather than 0x55.
    const bool play = type == 1 || type == 5 || type == 6 || type == 7 || type == 9;
    EXPECT_EQ(SoundActionWord8(slot_), play ? 0x55u : 0u) << type;
  }
  const uint32_t result = orvix::console::GuestMalloc(4);
  const uint32_t sw = Action(11);
  // The switch action holds its default child at +16, its table's address at +20 and the number of
  // entries at +24.
  At<be<uint32_t>>(sw + 16) = 0xDEF;
  At<be<uint32_t>>(slot_) = sw;
  // The count is signed: a negative one means no entries. Read as unsigned, INT32_MIN would send
  // the lookup through 0x80000000 entries from the unreadable address below.
  for (int32_t count : {0, -1, INT32_MIN}) {
    At<be<int32_t>>(sw + 24) = count;
    At<be<uint32_t>>(sw + 20) = 0xFFFFFFF8;  // never read without entries
    At<be<uint32_t>>(result) = 7;
    EXPECT_EQ(SoundActionChildLookup(result, slot_, 3), result);
    EXPECT_EQ(At<be<uint32_t>>(result), 0xDEFu) << count;
  }
  // An id that the table holds but no definition answers: reported, 0.
  const uint32_t table = orvix::console::GuestMalloc(16);
  // Each entry takes 8 bytes: the id to look up, then the switch value it answers to. Value 3
  // therefore selects id 100, while value 5 matches no entry.
  At<be<uint32_t>>(table + 0) = 100;
  At<be<uint32_t>>(table + 4) = 3;
  At<be<uint32_t>>(table + 8) = 200;
  At<be<uint32_t>>(table + 12) = 4;
  At<be<uint32_t>>(sw + 20) = table;
  At<be<int32_t>>(sw + 24) = 2;
  g_sound_report_tables->slots[8] = 2;
  SoundActionChildLookup(result, slot_, 3);
  EXPECT_EQ(At<be<uint32_t>>(result), 0u);
  EXPECT_EQ(g_sound_report_tables->slots[8], 1u);
  SoundActionChildLookup(result, slot_, 5);
  EXPECT_EQ(At<be<uint32_t>>(result), 0xDEFu) << "an id not listed takes the default";
}

// A tree of every shape: group {leaf on a voice node, leaf on an output voice, leaf without a
// voice, leaf of kind 4, switch -> holder -> leaf on a voice node}.
struct Tree {
  uint32_t group, node_leaf, output_leaf, silent_leaf, kind4_leaf, sw, holder, deep_leaf, node, deep_node;
};

// The tree mixes leaves that hold a voice with leaves that must be passed over, to show that
// neither a missing voice nor a foreign kind stops the walk.
TEST_F(SoundInstancesTest, PauseAndResumeReachEveryLeafVoiceOfTheTree) {
  Tree t{};
  t.group = Make(kSoundInstanceGroup);
  t.node_leaf = Make(kSoundInstanceLeaf);
  I(t.node_leaf).word32 = DirectVoice();
  t.node = SlotAt(I(t.node_leaf).word32).voice;
  t.output_leaf = Make(kSoundInstanceLeaf);
  I(t.output_leaf).voice_kind = 3;
  I(t.output_leaf).word32 = Output(3);
  t.silent_leaf = Make(kSoundInstanceLeaf);  // voice -1
  t.kind4_leaf = Make(kSoundInstanceLeaf);
  I(t.kind4_leaf).voice_kind = 4;
  // Not a handle from either voice pool. Pause and resume must skip kind 4 instead of looking this
  // word up.
  I(t.kind4_leaf).word32 = 0x400;
  t.sw = Make(kSoundInstanceSwitch);
  t.holder = Make(kSoundInstanceHolder);
  t.deep_leaf = Make(kSoundInstanceLeaf);
  I(t.deep_leaf).word32 = DirectVoice();
  t.deep_node = SlotAt(I(t.deep_leaf).word32).voice;
  I(t.sw).word32 = t.holder;
  I(t.holder).word40 = t.deep_leaf;
  const uint32_t children = orvix::console::GuestMalloc(sizeof(SoundInstanceList));
  At<SoundInstanceList>(children) = SoundInstanceList{0, 0, 0};
  // The order of linking is the order of the walk. The switch comes last, so its deep leaf is
  // reached only if the walk carries on past the voiceless leaf and the one of kind 4.
  for (uint32_t c : {t.node_leaf, t.output_leaf, t.silent_leaf, t.kind4_leaf, t.sw}) Link(c, children);
  I(t.group).word28 = t.node_leaf;

  EXPECT_EQ(RequestOf(I(t.output_leaf).word32).held, 0u);
  SoundInstancePauseLeaves(t.group);
  // The pause shows in two places: an output voice is held on the manager's request, a direct
  // voice keeps a paused word in its slot.
  EXPECT_EQ(RequestOf(I(t.output_leaf).word32).held, 1u) << "the output voice's sound is held";
  EXPECT_EQ(SlotAt(I(t.node_leaf).word32).paused, 1u) << "the slot keeps the paused word";
  EXPECT_EQ(SlotAt(I(t.deep_leaf).word32).paused, 1u);
  SoundInstanceResumeLeaves(t.group);
  EXPECT_EQ(RequestOf(I(t.output_leaf).word32).held, 0u);
  EXPECT_EQ(SlotAt(I(t.node_leaf).word32).paused, 0u);
  EXPECT_EQ(SlotAt(I(t.deep_leaf).word32).paused, 0u);

  // An empty group, a switch without a child and a looping group do nothing and end.
  const uint32_t empty = Make(kSoundInstanceGroup);
  const uint32_t bare_switch = Make(kSoundInstanceSwitch);
  const uint32_t loop = Make(kSoundInstanceGroup);
  // The group is its own first child, so the pause below ends only because the walk is bounded.
  I(loop).word28 = loop;
  const uint32_t heap = *g_sound_heap_bytes;
  SoundInstancePauseLeaves(empty);
  SoundInstancePauseLeaves(bare_switch);
  SoundInstancePauseLeaves(loop);
  EXPECT_EQ(*g_sound_heap_bytes, heap);
  EXPECT_EQ(I(loop).word28, loop);
  EXPECT_EQ(RequestOf(I(t.output_leaf).word32).held, 0u) << "leaves outside these groups stay playing";
}

// Both queries follow the chain switch, holder, leaf and answer for the leaf. The value is the
// time of its sound, or kSoundUnsetMarker when there is none to ask.
TEST_F(SoundInstancesTest, LeafValueAndFadeableFollowTheChainToTheLeaf) {
  const uint32_t fade_action = Action(1);
  At<be<uint32_t>>(fade_action + 52) = 0;
  const uint32_t leaf = Make(kSoundInstanceLeaf);
  I(leaf).action = fade_action;
  I(leaf).voice_kind = 1;
  I(leaf).word32 = Output(1);
  const uint32_t holder = Make(kSoundInstanceHolder);
  I(holder).word40 = leaf;
  const uint32_t sw = Make(kSoundInstanceSwitch);
  I(sw).word32 = holder;
  EXPECT_EQ(SoundInstanceLeafValue(sw), kSoundUnsetMarker) << "the sound is not voiced yet";
  SoundMgrUpdate();
  SoundManagerRunning::Rms(2);
  EXPECT_GT(SoundInstanceLeafValue(sw), 0.0f) << "the leaf's sound's time";
  // The output voice is given back here because the leaf takes a direct one below. The fadeable
  // answers that follow come from the action's word at +52 and need no voice.
  SoundVoiceOutputRelease(kSoundVoiceBlock, I(leaf).word32);
  EXPECT_EQ(SoundInstanceIsFadeable(sw), 0u) << "the leaf's fade-allowed word";
  At<be<uint32_t>>(fade_action + 52) = 1;
  EXPECT_EQ(SoundInstanceIsFadeable(sw), 1u);

  I(leaf).voice_kind = 0;
  I(leaf).word32 = DirectVoice();
  EXPECT_EQ(SoundInstanceLeafValue(leaf), kSoundZero) << "a direct voice's value is its sound's time, none yet";
  SoundSlotStop(I(leaf).word32);
  I(leaf).word32 = kSoundNoVoice;
  EXPECT_EQ(SoundInstanceLeafValue(leaf), kSoundUnsetMarker) << "a leaf without a voice has no time";

  struct Case {
    int32_t type;
    float value;
    uint32_t fadeable;
  };
  // Without a child the answers differ by type: a holder gives time 0 where a switch and a group
  // give the unset marker. All three count as fadeable, but types outside the known ones do not.
  for (const Case c : {Case{kSoundInstanceSwitch, kSoundUnsetMarker, 1}, Case{kSoundInstanceHolder, kSoundZero, 1},
                       Case{kSoundInstanceGroup, kSoundUnsetMarker, 1}, Case{0, kSoundUnsetMarker, 0},
                       Case{5, kSoundUnsetMarker, 0}}) {
    SCOPED_TRACE(c.type);
    const uint32_t bare = Make(c.type);  // no child
    EXPECT_EQ(SoundInstanceLeafValue(bare), c.value);
    EXPECT_EQ(SoundInstanceIsFadeable(bare), c.fadeable);
  }
  // A switch that leads to itself never reaches a leaf, so it is not fadeable, unlike the
  // childless switch above.
  const uint32_t loop = Make(kSoundInstanceSwitch);
  I(loop).word32 = loop;
  EXPECT_EQ(SoundInstanceLeafValue(loop), kSoundUnsetMarker);
  EXPECT_EQ(SoundInstanceIsFadeable(loop), 0u);
}

TEST_F(SoundInstancesTest, StartFadeAttenuatesAlongItsCurveUntilItsLengthThenEnds) {
  *g_sound_default_start_fade_length = 0x20000;
  *g_sound_default_start_fade_curve = 3;
  const uint32_t accumulator = orvix::console::GuestMalloc(16);
  struct Case {
    int32_t length, curve, offset;
    int64_t now;           // counter ticks at 1000 a second
    int32_t sum_before;
    bool ends;
    uint32_t position, used_curve;  // of the curve lookup
  };
  // The position is (elapsed + offset) / length in 16.16. Row one is 0x8000 / 0x10000 = 0x8000. In
  // row two the negative length selects the default 0x20000 and curve 3, giving 0x4000. Row three
  // is 0x4000 + 0x8000 = 0xC000, with a sum that starts one above the floor. Row four has reached
  // its length.
  const Case cases[] = {
      {0x10000, 5, 0, 500, 0, false, 0x8000, 5},       // half way
      {-0x10000, 9, 0, 500, 0, false, 0x4000, 3},      // the default length and curve
      {0x10000, 5, 0x8000, 250, -0x5FFFFF, false, 0xC000, 5},
      {0x10000, 5, 0, 1000, 0, true, 0, 0},            // at its length: over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    // The clock is set back before the timer is created, so c.now is exactly the time elapsed when
    // the step runs.
    g_fake_now = 0;
    const uint32_t leaf = Make(kSoundInstanceLeaf);
    I(leaf).start_fade_timer = SoundTimerCreate();
    I(leaf).start_fade_length = c.length;
    I(leaf).start_fade_curve = c.curve;
    I(leaf).start_fade_offset = c.offset;
    g_fake_now = c.now;
    At<be<int32_t>>(accumulator + 4) = c.sum_before;
    SoundInstanceStartFadeStep(leaf, accumulator);
    if (c.ends) {
      EXPECT_EQ(At<be<int32_t>>(accumulator + 4), c.sum_before) << "no attenuation";
      EXPECT_EQ(I(leaf).start_fade_timer, kSoundNoTimer);
      EXPECT_EQ(I(leaf).start_fade_offset, 0);
    } else {
      // Shifting by 9 turns a position below 0x10000 into an index from 0 to 127: 0x8000 gives 64
      // and 0xC000 gives 96.
      const int32_t attenuation = kSoundCurveTable[c.used_curve][c.position >> 9];
      // The step adds to the sum at +4 instead of replacing it, so several fades can act together,
      // and the result does not fall below -0x600000.
      EXPECT_EQ(At<be<int32_t>>(accumulator + 4), std::max(c.sum_before + attenuation, -0x600000));
      // A fade still under way keeps its timer, so the test frees it. In the finished case the
      // step has already done so.
      SoundHandleFree(I(leaf).start_fade_timer);
    }
    SoundHeapFree(leaf);
  }
  // No timer: nothing happens.
  const uint32_t idle = Make(kSoundInstanceLeaf);
  At<be<int32_t>>(accumulator + 4) = 17;
  SoundInstanceStartFadeStep(idle, accumulator);
  EXPECT_EQ(At<be<int32_t>>(accumulator + 4), 17) << "no timer: no attenuation";
  SoundHeapFree(idle);
  EXPECT_EQ(*g_sound_heap_bytes, 0u);
}

// The waiting word ties the fade's start to the sound's. As long as the sound's time is exactly 0,
// the step leaves the timer held and applies the curve's first entry.
TEST_F(SoundInstancesTest, StartFadeWaitsHeldUntilTheVoiceHasBegun) {
  const uint32_t accumulator = orvix::console::GuestMalloc(16);
  At<be<int32_t>>(accumulator + 4) = 0;
  const uint32_t leaf = Make(kSoundInstanceLeaf);
  I(leaf).voice_kind = 1;
  I(leaf).word32 = Output(1);
  I(leaf).start_fade_timer = SoundTimerCreate();
  I(leaf).start_fade_length = 0x10000;
  I(leaf).start_fade_waiting = 1;
  // The hold freezes the timer at its start, so the ticks until the sound begins are not taken off
  // the fade.
  SoundTimerHold(I(leaf).start_fade_timer);
  // Voiced but not yet played, the sound's time is 0: the fade stays held at its start.
  SoundMgrUpdate();
  ASSERT_EQ(SoundInstanceLeafValue(leaf), 0.0f);
  g_fake_now = 500;
  SoundInstanceStartFadeStep(leaf, accumulator);
  EXPECT_EQ(I(leaf).start_fade_waiting, 1);
  EXPECT_EQ(At<be<int32_t>>(accumulator + 4), kSoundCurveTable[0][0]);
  // Once the sound has played, its time counts as begun: the hold ends now.
  SoundManagerRunning::Rms(2);
  g_fake_now = 600;
  // Cleared before each step, because the step adds to the sum and the expected value is a single
  // table entry.
  At<be<int32_t>>(accumulator + 4) = 0;
  SoundInstanceStartFadeStep(leaf, accumulator);
  EXPECT_EQ(I(leaf).start_fade_waiting, 0);
  EXPECT_EQ(At<be<int32_t>>(accumulator + 4), kSoundCurveTable[0][0]) << "the held time does not count";
  // The hold ended at 600, so 250 ticks have passed: 0x4000, index 32. Counted from the timer's
  // creation at tick 0, it would be 850 ticks and index 108.
  g_fake_now = 850;
  At<be<int32_t>>(accumulator + 4) = 0;
  SoundInstanceStartFadeStep(leaf, accumulator);
  EXPECT_EQ(At<be<int32_t>>(accumulator + 4), kSoundCurveTable[0][0x4000 >> 9]) << "curve 0, its own";
  SoundHandleFree(I(leaf).start_fade_timer);
  SoundVoiceOutputRelease(kSoundVoiceBlock, I(leaf).word32);
}

// Differs from the test before in that the manager is not updated, so the sound has no time at
// all. The unset marker is not the 0 that keeps a fade waiting, and the first step lets it go.
TEST_F(SoundInstancesTest, AStartFadeOfAVoiceWithoutTimeEndsItsHoldAtOnce) {
  const uint32_t accumulator = orvix::console::GuestMalloc(16);
  At<be<int32_t>>(accumulator + 4) = 0;
  const uint32_t leaf = Make(kSoundInstanceLeaf);
  I(leaf).voice_kind = 1;
  I(leaf).word32 = Output(1);  // not voiced: no time, the unset marker
  I(leaf).start_fade_timer = SoundTimerCreate();
  I(leaf).start_fade_length = 0x10000;
  I(leaf).start_fade_waiting = 1;
  SoundTimerHold(I(leaf).start_fade_timer);
  g_fake_now = 500;
  SoundInstanceStartFadeStep(leaf, accumulator);
  EXPECT_EQ(I(leaf).start_fade_waiting, 0);
  EXPECT_EQ(At<be<int32_t>>(accumulator + 4), kSoundCurveTable[0][0]) << "the held half second does not count";
  SoundHandleFree(I(leaf).start_fade_timer);
  SoundVoiceOutputRelease(kSoundVoiceBlock, I(leaf).word32);
}

// A holder takes the listed instances that share its key and owner and whose action is the target
// at +8 of its own action. A word of 1 at +28 drops the condition on the action, but not the one
// on key and owner.
TEST_F(SoundInstancesTest, HolderCollectsTheListedInstancesItsActionTakes) {
  const uint32_t target = Action(1), other = Action(1);
  const uint32_t holder_action = Action(4);
  At<be<uint32_t>>(holder_action + 8) = target;
  const uint32_t a = Make(7, 5, 9), b = Make(7, 5, 9), c = Make(7, 6, 9), d = Make(7, 5, 9);
  I(a).action = target;
  I(a).id = 11;
  I(b).action = other;
  I(b).id = 12;
  I(c).action = target;
  I(c).id = 13;
  I(d).action = target;
  I(d).id = 14;
  for (uint32_t i : {a, b, c, d}) Link(i);
  // Reads the member list and checks it as it goes: the back links, the nodes' pointer to the
  // header at +28, the last node in word32 and the count in word36.
  auto ids = [&](uint32_t g) {
    std::vector<uint32_t> out;
    uint32_t previous = 0;
    for (uint32_t n = I(g).word28; n != 0; n = At<SoundCoreListNode>(n).next) {
      EXPECT_EQ(At<SoundCoreListNode>(n).previous, previous);
      EXPECT_EQ(At<SoundCoreListNode>(n).list, g + 28);
      out.push_back(At<SoundCoreListNode>(n).payload);
      previous = n;
    }
    EXPECT_EQ(I(g).word32, previous);
    EXPECT_EQ(I(g).word36, int32_t(out.size()));
    return out;
  };
  const uint32_t g = Make(kSoundInstanceHolder, 5, 9);
  I(g).action = holder_action;
  EXPECT_EQ(SoundHolderCollect(g), 1u);
  EXPECT_EQ(ids(g), (std::vector<uint32_t>{11, 14})) << "the target action's instances of key 5";
  const uint32_t all = Make(kSoundInstanceHolder, 5, 9);
  const uint32_t all_action = Action(4);
  At<be<uint32_t>>(all_action + 28) = 1;
  I(all).action = all_action;
  EXPECT_EQ(SoundHolderCollect(all), 1u);
  EXPECT_EQ(ids(all), (std::vector<uint32_t>{11, 12, 14}));
  const uint32_t none = Make(kSoundInstanceHolder, 8, 9);
  I(none).action = all_action;
  // No listed instance has key 8, so the result is 0 and the member list stays empty.
  EXPECT_EQ(SoundHolderCollect(none), 0u);

  // Releasing the holder releases its listed members and frees every node.
  for (uint32_t h : {g, all, none}) {
    At<be<uint32_t>>(slot_) = h;
    // Releases the holder's members but not the holder itself, so its words can still be read
    // afterwards.
    SoundHolderRelease(slot_);
    EXPECT_EQ(I(h).word36, 0);
    EXPECT_EQ(I(h).word28, 0u);
  }
  EXPECT_EQ(Listed(), std::vector<uint32_t>{c});
}

TEST_F(SoundInstancesTest, StartFadeWordsAreReadByActionType) {
  struct Case {
    uint32_t type, length_at, curve_at;
  };
  for (const Case c : {Case{1, 20, 24}, Case{4, 16, 20}, Case{5, 40, 44}, Case{6, 40, 44}, Case{7, 40, 44},
                       Case{9, 40, 44}, Case{2, 0, 0}, Case{3, 0, 0}, Case{8, 0, 0}, Case{12, 0, 0}}) {
    SCOPED_TRACE(c.type);
    const uint32_t action = Action(c.type);
    // Each word is given a value that names its own offset, so a wrong read shows where it came
    // from. Type 1 must answer 0x1014 for the length at +20 and 0x1018 for the curve at +24.
    for (uint32_t off = 8; off < 96; off += 4) At<be<uint32_t>>(action + off) = 0x1000 + off;
    At<be<uint32_t>>(action + 4) = c.type;
    At<be<uint32_t>>(slot_) = action;
    EXPECT_EQ(SoundActionStartFadeLength(slot_), c.length_at ? 0x1000 + c.length_at : 0u);
    EXPECT_EQ(SoundActionStartFadeCurve(slot_), c.curve_at ? 0x1000 + c.curve_at : 0u);
    if (c.length_at != 0) {
      // The curve word keeps its value here, so the 0 expected next can come only from a check of
      // the length.
      At<be<uint32_t>>(action + c.length_at) = 0;
      EXPECT_EQ(SoundActionStartFadeCurve(slot_), 0u) << "no length, no curve";
    }
  }
}

TEST(SoundTimeConversion, TruncatesTowardZeroAndSaturates) {
  struct Case {
    float seconds;
    int32_t units;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Seconds are multiplied by 65536. 2^-17 becomes 0.5 and gives 0 for either sign, where rounding
  // down would give -1 for the negative one. 32768 seconds would need 2^31 and stops at INT32_MAX,
  // while -32768 fits INT32_MIN exactly. NaN also gives INT32_MIN.
  for (const Case c : {Case{1.5f, 0x18000}, Case{-1.0f, -0x10000}, Case{-2.0f, -0x20000},
                       Case{-0.75f, -0xC000}, Case{0x1p-17f, 0}, Case{-0x1p-17f, 0},
                       Case{32767.99f, int32_t(32767.99f * 65536.0f)}, Case{32768.0f, INT32_MAX},
                       Case{1e30f, INT32_MAX}, Case{-32768.0f, INT32_MIN}, Case{-1e30f, INT32_MIN},
                       Case{nan, INT32_MIN}}) {
    EXPECT_EQ(SoundTimeToInt(c.seconds), c.units) << c.seconds;
  }
  EXPECT_EQ(SoundScaledRatioToInt(1, 2), 0x8000);
  // -65536 / 3 is -21845.33, cut to -21845. In the next lines a division by zero gives an infinity
  // that saturates by its sign, not a trap.
  EXPECT_EQ(SoundScaledRatioToInt(-1, 3), -21845) << "toward zero";
  EXPECT_EQ(SoundScaledRatioToInt(1, 0), INT32_MAX);
  EXPECT_EQ(SoundScaledRatioToInt(-1, 0), INT32_MIN);
  EXPECT_EQ(SoundScaledRatioToInt(0, 0), INT32_MIN) << "NaN";
  EXPECT_EQ(SoundScaledRatioToInt(INT32_MIN, 1), INT32_MIN);
}

// A direct voice is an instance slot whose operations dispatch on the leaf's node: an unreadable
// node gets no voice, nor does a container that the node start refuses (no payload), and neither
// keeps a slot or a pool voice; an ended voice frees both on the poll that finds it ended.
// A direct voice is a slot over what its node starts: refused for no node, a node outside memory
// and a container without a payload; a silence's slot plays as the manager's sound while it
// lasts, and once its sound has gone the slot's query answers 0 and lets the slot go.
TEST_F(SoundInstancesTest, DirectVoicesAreSlotsOverTheirNodes) {
  const uint32_t container = orvix::console::GuestMalloc(sizeof(SoundBankNode));
  At<SoundBankNode>(container) = SoundBankNode{};
  // Makes the node a container while its other words stay zero, so it has no payload to start.
  At<SoundBankNode>(container).word(kSoundNodeTypeWord) = 2;
  const uint32_t block = orvix::console::GuestMalloc(sizeof(SoundPlayParams));
  At<SoundPlayParams>(block) = SoundPlayParams{};
  for (const uint32_t node : {0u, 0x50Du, container}) {
    SCOPED_TRACE(node);
    EXPECT_EQ(SoundVoiceCreateDirect(node, 0, block, 0, 0, 0, 0), kSoundNoVoice);
  }
  // The allocator hands out the first slot, which it could not do if a refused start had kept one.
  // The reset then returns this slot, so that the next voice starts from an empty table.
  EXPECT_EQ(SoundSlotAlloc(), g_sound_instance_slots.address()) << "no slot was kept";
  SoundInstanceSlotsReset();

  const uint32_t slot = DirectVoice();
  ASSERT_NE(SoundSlotFromHandle(slot), nullptr);
  const uint32_t sound = SlotAt(slot).voice;
  EXPECT_TRUE(Plays(sound)) << "the slot's voice is the manager's sound";
  EXPECT_EQ(SoundVoicesInUse(), 0u) << "no pool voice";
  EXPECT_EQ(SoundSlotSixthOp(slot, 0), 1) << "playing";
  // Stops the manager's sound behind the slot's back. The slot still looks taken until the query
  // below finds the sound gone, and that query also frees it.
  SoundMgrVoiceStop(sound);  // the sound ends under the slot
  EXPECT_EQ(SoundSlotSixthOp(slot, 0), 0);
  EXPECT_EQ(SoundSlotFromHandle(slot), nullptr) << "the slot is released";
  EXPECT_EQ(*g_sound_heap_bytes, ManagerHeap());
}

}  // namespace
}  // namespace tarn::sound
