/*
 * Shares a fixed budget of voices among queued requests in two walks over the same ranked list.
 * The first walk reserves room for requests from the top down and takes the voice from those left
 * over; the second counts again from zero and creates voices for waiting requests. Releasing comes
 * first so that the room is free before anything is created. Both walks keep their running sums in
 * Pass::total and in the used field of the slot entries, and a request's state carries the result
 * from one walk to the next.
 */
#include "game/sound/output/sound_out_alloc_pass.h"

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_requests.h"
#include "game/sound/output/sound_out_scheduler.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// The slot table and the budget are set once by the scheduler's start: a pass reads them once.
struct Pass {
  SoundOutScheduler& s;
  uint32_t ops;
  SoundOutSlotEntry* slots;
  uint32_t slot_count;
  int32_t budget;
  int32_t total = 0;

  SoundOutSlotEntry* Slot(const SoundOutVoiceRequest& r) const {
    const uint32_t slot = r.slot;
    if (slot >= slot_count) return nullptr;  // dropped at creation; never reached
    return slots + slot;
  }
  // Each walk needs this first: the sums left by the walk before it would otherwise count against
  // the limits.
  void ClearUse() {
    total = 0;
    for (uint32_t i = 0; i < slot_count; ++i) slots[i].used = 0;
  }
  uint32_t Op(uint32_t entry) const { return GuestRef<SoundOutVoiceOps>(ops)[entry]; }

  // Visits every queued request that is not dropped, in rank order, until visit answers false.
  template <typename Visit>
  void Walk(Visit visit) {
    uint32_t n = s.requests.head;
    for (uint32_t seen = 0; n != 0 && seen < s.requests.count; ++seen) {
      const SoundListNode& node = GuestRef<SoundListNode>(n);
      // Read before the visit, so the walk goes on even if the visit's guest calls unlink this
      // node. The bound on seen ends the walk if the links form a loop.
      const uint32_t next = node.next;
      const uint32_t request = node.payload;
      SoundOutVoiceRequest& r = GuestRef<SoundOutVoiceRequest>(request);
      if (r.state != kSoundOutRequestDropped) {
        SoundOutSlotEntry* slot = Slot(r);
        if (slot != nullptr && !visit(request, r, *slot)) return;
      }
      n = next;
    }
  }
};

// The limit is -48.0 in 16.16 units, and a level exactly on it counts as quiet.
bool Quiet(const SoundOutVoiceRequest& r) { return int32_t(r.level) <= kSoundOutQuietLevel; }
uint32_t DescriptionWord(uint32_t request) {
  return request + uint32_t(offsetof(SoundOutVoiceRequest, description));
}

// Reaching the limit exactly still fits: with limit 10 and 7 used, a weight of 3 passes and 4 does
// not. The sum is made unsigned because signed overflow is undefined.
bool Exceeds(int32_t limit, int32_t used, int32_t w) { return limit < int32_t(uint32_t(used) + uint32_t(w)); }

// Pending requests reserve room here as voiced ones do, which is how a waiting request pushes out
// a lower-ranking voice. With budget 4 and weights of 2, a pending A above voiced B and C leaves A
// and B at 4, and C gives up its voice.
void ReleaseWhatDoesNotFit(Pass& p) {
  p.ClearUse();
  p.Walk([&](uint32_t request, SoundOutVoiceRequest& r, SoundOutSlotEntry& slot) {
    const int32_t w = r.weight;
    const bool give_up = Exceeds(p.budget, p.total, w) || Exceeds(slot.capacity, slot.used, w) ||
                         (Quiet(r) && r.may_virtualise != 0);
    // A request that gives up adds nothing to the sums, so a lighter one further down may still
    // fit.
    if (!give_up) {
      p.total = int32_t(uint32_t(p.total) + uint32_t(w));
      slot.used = int32_t(uint32_t(int32_t(slot.used)) + uint32_t(w));
      return true;
    }
    const uint32_t keep =
        bridge::GuestInvoke<uint32_t>(p.Op(kSoundOutOpKeepPending), uint32_t(r.user), DescriptionWord(request));
    // A pending request has no voice to release. The last argument is 1 when the request is being
    // dropped for good and 0 when it goes back to waiting.
    if (r.state != kSoundOutRequestPending) {
      bridge::GuestInvoke<void>(p.Op(kSoundOutOpRelease), uint32_t(r.voice), uint32_t(r.user),
                                uint32_t(keep == 0 ? 1 : 0));
    }
    r.state = keep == 0 ? kSoundOutRequestDropped : kSoundOutRequestPending;
    return true;
  });
}

// Only voiced requests count here, so a held request, or a quiet one that may go without a voice,
// uses no room in this walk.
void CreateWhatFits(Pass& p) {
  p.ClearUse();
  p.Walk([&](uint32_t request, SoundOutVoiceRequest& r, SoundOutSlotEntry& slot) {
    const int32_t w = r.weight;
    // A full budget ends the walk, so nothing of lower rank gets a new voice ahead of this
    // request. A full slot only skips the request, since later ones may use other slots.
    if (Exceeds(p.budget, p.total, w)) return false;
    if (Exceeds(slot.capacity, slot.used, w)) return true;
    if ((!Quiet(r) || r.may_virtualise == 0) && r.state != kSoundOutRequestVoiced && r.held == 0) {
      const uint32_t voice = bridge::GuestInvoke<uint32_t>(
          p.Op(kSoundOutOpCreate), uint32_t(r.user), DescriptionWord(request), uint32_t(r.entries),
          uint32_t(int32_t(r.priority)), uint32_t(r.may_virtualise),
          request + uint32_t(offsetof(SoundOutVoiceRequest, params)));
      r.voice = voice;
      // A failed creation drops the request, and later walks pass over it.
      r.state = voice == kSoundOutRequestFailed ? kSoundOutRequestDropped : kSoundOutRequestVoiced;
    }
    // Tested after the creation, so new voices and those kept from earlier passes are both
    // counted.
    if (r.state == kSoundOutRequestVoiced) {
      p.total = int32_t(uint32_t(p.total) + uint32_t(w));
      slot.used = int32_t(uint32_t(int32_t(slot.used)) + uint32_t(w));
    }
    return true;
  });
}

}  // namespace

void SoundOutSchedulerAllocate(uint32_t scheduler) {
  SoundOutScheduler& s = GuestRef<SoundOutScheduler>(scheduler);
  if (s.initialised == 0 || s.slots == 0 || s.slot_count == 0 || s.ops == 0) return;
  const uint32_t slot_count = s.slot_count;
  // The table lies in guest memory as one array of entries.
  Pass p{s, s.ops, &GuestRef<SoundOutSlotEntry>(s.slots), slot_count, s.budget};
  ReleaseWhatDoesNotFit(p);
  CreateWhatFits(p);
}

}  // namespace tarn::sound
