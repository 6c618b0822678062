/*
 * Releases sound instances and the link records tied to their key and owner. SoundInstanceRelease
 * takes the address of a word holding an instance, gives back what its type owns, drops the link
 * record when due, unlinks the instance, clears the slot and frees the block. Nested instances
 * come back through the same routine, and a per-thread chain of the releases under way stops
 * loops. Steps that read the instance's key or links have to run before its block is freed.
 */
#include "game/sound/core/sound_instances.h"

#include <atomic>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_voice_services.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// Lists and chains past this many records loop: the walk is cut there.
constexpr uint32_t kWalkLimit = 4 * kSoundInstanceLimit;

SoundInstance& Instance(uint32_t instance) { return GuestRef<SoundInstance>(instance); }

std::atomic<uint32_t> g_instance_unlinks{0};

void ReportCut(const char* what, uint32_t record) {
  ORVIX_LOG_ERROR(orvix::log::core(), "sound instances: {} {:08X} passes {} records; the rest is left", what,
                  record, kWalkLimit);
}

void FreeTimer(be<uint32_t>& timer) {
  // The marker is put back after the free, so a second call on the same word returns here.
  if (timer == kSoundNoTimer) return;
  SoundHandleFree(timer);
  timer = kSoundNoTimer;
}

void ReleaseLeaf(SoundInstance& leaf) {
  if (leaf.word32 != kSoundNoVoice) {
    const int32_t kind = leaf.voice_kind;
    if (kind == 0) {
      SoundSlotStop(leaf.word32);
    } else if (kind >= 1 && kind <= 3) {
      SoundVoiceOutputRelease(kSoundVoiceBlock, leaf.word32);
    }
    // Kinds outside 0 to 3 have nothing to stop, but the word is reset for them too.
    leaf.word32 = kSoundNoVoice;
  }
  FreeTimer(leaf.start_fade_timer);
  FreeTimer(leaf.fade_out_timer);
  // The pause words are reset only along with a pause fade timer; without one, pause_count keeps
  // its value.
  if (leaf.pause_fade_timer != kSoundNoTimer) {
    FreeTimer(leaf.pause_fade_timer);
    leaf.pause_count = 0;
    leaf.resume_pending = 0;
    leaf.pause_fade_state = 0;
  }
}

void ReleaseGroupChildren(uint32_t group) {
  uint32_t walked = 0;
  for (uint32_t child = Instance(group).word28; child != 0; ++walked) {
    if (walked >= kWalkLimit) return ReportCut("group", group);
    // Read before the release, which zeroes the child's links and frees its block.
    const uint32_t next = Instance(child).next;
    SoundInstanceReleaseHeld(child);
    child = next;
  }
}

bool OtherListedWithKey(uint32_t instance, int32_t key, int32_t owner) {
  uint32_t walked = 0;
  for (uint32_t i = g_sound_instance_list->first; i != 0; i = Instance(i).next) {
    // With a limit of 4 * 128 = 512, the 512th record is still compared and a 513th ends the walk.
    // The answer is then the same as for a full walk without a match.
    if (++walked > kWalkLimit) {
      ReportCut("list", g_sound_instance_list.address());
      return false;
    }
    if (i != instance && Instance(i).key == key && Instance(i).owner == owner) return true;
  }
  return false;
}

// The first link record of the key on an owner that the map holds; 0 for none.
uint32_t OwnerLink(int32_t key, int32_t owner) {
  const uint32_t header = SoundHandleMapHeader();
  const uint32_t node = SoundTreeFindInt(header, owner);
  // The search answers with the header itself for an owner the map lacks, and the header carries
  // no entry to read.
  if (node == header) return 0;
  const uint32_t element = node + uint32_t(offsetof(SoundHandleMapNode, entry));
  uint32_t record = GuestRef<SoundObjectEntry>(element).first_link;
  for (uint32_t walked = 0; record != 0 && GuestRef<SoundLinkRecord>(record).key != key; ++walked) {
    if (walked >= kWalkLimit) {
      ReportCut("link list", element);
      return 0;
    }
    record = GuestRef<SoundLinkRecord>(record).next;
  }
  return record;
}

}  // namespace

void SoundInstanceLinkCleanup(uint32_t instance) {
  const SoundInstance& in = Instance(instance);
  if (in.stopping == 0) return;
  const uint32_t record = OwnerLink(in.key, in.owner);
  // During a release the instance is still listed, so the walk passes it over. Of two stopping
  // instances with one key and owner, the first released leaves the record in place and the second
  // frees it.
  if (record == 0 || OtherListedWithKey(instance, in.key, in.owner)) return;
  SoundLinkRecordRelease(record);
}

void SoundLinkCancel(int32_t key, int32_t owner) {
  if (const uint32_t record = OwnerLink(key, owner)) SoundLinkRecordRelease(record);
}

void SoundLinkRecordRelease(uint32_t record) {
  SoundLinkRecord& link = GuestRef<SoundLinkRecord>(record);
  FreeTimer(link.ramp_timer);
  // The neighbours and the list's ends are set from the record's own links. For a lone record both
  // links are 0, so first and last become 0 and the count goes from 1 to 0.
  if (link.next != 0) GuestRef<SoundLinkRecord>(link.next).previous = link.previous;
  if (link.previous != 0) GuestRef<SoundLinkRecord>(link.previous).next = link.next;
  if (link.list != 0) {
    SoundInstanceList& list = GuestRef<SoundInstanceList>(link.list);
    list.count = list.count - 1;
    if (list.first == record) list.first = link.next;
    if (list.last == record) list.last = link.previous;
  }
  SoundHeapFree(record);
}

namespace {

// The instances whose release is under way on this thread, outermost first. A tree that leads
// back to one of them loops: the release stops there rather than free it twice.
struct ReleaseChain {
  uint32_t instances[kSoundInstanceLimit];
  uint32_t depth = 0;

  bool Holds(uint32_t instance) const {
    for (uint32_t i = 0; i < depth; ++i) {
      if (instances[i] == instance) return true;
    }
    return false;
  }
};
thread_local ReleaseChain t_release_chain;

// Keeps depth equal to the nesting on whichever path the release returns. It does not check the
// bound itself, so the depth test has to come before it.
struct ReleaseScope {
  explicit ReleaseScope(uint32_t instance) { t_release_chain.instances[t_release_chain.depth++] = instance; }
  ~ReleaseScope() { --t_release_chain.depth; }
};

}  // namespace

void SoundInstanceRelease(uint32_t slot) {
  be<uint32_t>& held = GuestRef<be<uint32_t>>(slot);
  const uint32_t instance = held;
  if (instance == 0) return;
  if (t_release_chain.Holds(instance)) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound instances: the tree leads back to {:08X}; its release stops there",
                    instance);
    // If A holds B and B's child word names A again, the inner call clears that word and returns;
    // B is then freed, and A once, by the outer call.
    held = 0;
    return;
  }
  // At depth 128 the chain's array is full, and another entry would be written past its end.
  if (t_release_chain.depth >= kSoundInstanceLimit) return ReportCut("tree", instance);
  const ReleaseScope scope(instance);
  SoundInstance& in = Instance(instance);
  switch (int32_t(in.type)) {
    case kSoundInstanceLeaf:
      ReleaseLeaf(in);
      break;
    case kSoundInstanceSwitch:
      // The child word's own address serves as the slot, so the nested release clears it in the
      // parent.
      if (in.word32 != 0) SoundInstanceRelease(instance + uint32_t(offsetof(SoundInstance, word32)));
      break;
    case kSoundInstanceHolder:
      SoundHolderRelease(slot);
      break;
    case kSoundInstanceGroup:
      ReleaseGroupChildren(instance);
      break;
    default:
      break;
  }
  // Runs while key, owner and stopping can still be read. The links are zeroed only after the
  // unlink, which needs them to join the neighbours.
  SoundInstanceLinkCleanup(instance);
  SoundInstanceUnlink(instance);
  in.next = 0;
  in.previous = 0;
  in.list = 0;
  held = 0;
  SoundHeapFree(instance);
}

void SoundInstanceUnlink(uint32_t instance) {
  SoundInstance& in = Instance(instance);
  if (in.next != 0) Instance(in.next).previous = in.previous;
  if (in.previous != 0) Instance(in.previous).next = in.next;
  if (in.list != 0) {
    SoundInstanceList& list = GuestRef<SoundInstanceList>(in.list);
    list.count = list.count - 1;
    if (list.first == instance) list.first = in.next;
    if (list.last == instance) list.last = in.previous;
  }
  // Counted even for an instance whose list word is 0, so a changed count does not prove that a
  // list lost a member.
  g_instance_unlinks.fetch_add(1, std::memory_order_relaxed);
}

uint32_t SoundInstanceUnlinkCount() { return g_instance_unlinks.load(std::memory_order_relaxed); }

void SoundInstanceReleaseHeld(uint32_t instance) {
  // The release takes a guest address, so the slot must lie in guest memory; the frame keeps it
  // there until the call returns.
  bridge::GuestStackFrame frame;
  const auto slot = frame.Local<be<uint32_t>>();
  *slot = instance;
  SoundInstanceRelease(slot.address());
}

void SoundEmptyRoutine() {}

}  // namespace tarn::sound
