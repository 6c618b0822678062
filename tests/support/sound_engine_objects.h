// Engine objects for the tests of callers that level, ramp or free them: mutex A, the handle map
// and objects made as the engine makes them, whose levels are read back as the callers left them.
// Needs guest memory with a heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_objects.h"
#include "game/sound/core/sound_process.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/sound_front_end.h"

namespace tarn::test {

class SoundEngineObjects {
 public:
  // A level no caller sets: an object still at it was not levelled since it was marked.
  static constexpr float kUntouched = -7.0f;

  // with_engine false: the test's engine harness has made the locks and the handle map already.
  void Start(bool with_engine = true) {
    own_engine_ = with_engine;
    if (own_engine_) {
      sound::SoundLocksCreate();
      sound::SoundUnlockB();
      sound::SoundUnlockA();
      sound::SoundTreeHeaderInit(sound::SoundHandleMapHeader());
    }
    description_ = sound::SoundHeapAlloc(4 * sound::kSoundDescriptionWords);
    for (uint32_t i = 0; i < sound::kSoundDescriptionWords; ++i) {
      core::GuestRef<orvix::be<uint32_t>>(description_ + 4 * i) = 0;
    }
    sound::SoundObjectCreate(description_, 0);  // the root object, handle 0
  }
  void Stop() {
    if (description_ == 0) return;
    sound::SoundHeapFree(description_);
    description_ = 0;
    if (!own_engine_) return;
    sound::SoundHandleMapDelete(sound::SoundHandleMapHeader() - uint32_t(offsetof(sound::SoundMapObject, header)), 0);
    if (sound::g_sound_lock_state->initialised != 0) sound::SoundLocksDestroy();
  }
  int32_t Create() {
    const int32_t h = sound::SoundObjectCreate(description_, 0);
    Mark(h);
    return h;
  }
  bool Present(int32_t h) const {
    return sound::SoundTreeFindInt(sound::SoundHandleMapHeader(), h) != sound::SoundHandleMapHeader();
  }
  void Mark(int32_t h) { sound::SoundObjectSetLevel(h, kUntouched); }
  // The level the object was set or is ramping to.
  float Level(int32_t h) const { return sound::SoundObjectGetLevel(h); }
  // The curve of the object's running ramp; 0 when its level was set at once.
  int32_t Curve(int32_t h) const {
    const uint32_t header = sound::SoundHandleMapHeader();
    const uint32_t node = sound::SoundTreeFindInt(header, h);
    if (node == header) return -1;
    return core::GuestRef<sound::SoundObjectEntry>(node + uint32_t(offsetof(sound::SoundHandleMapNode, entry))).ramp_curve;
  }
  // A level as the engine holds it (16.16).
  static float Held(float level) { return float(sound::SoundFixedFromFloat(level)) * sound::kSoundReverseFactor; }

 private:
  uint32_t description_ = 0;
  bool own_engine_ = true;
};

// The first n channels of a sound manager, each given an engine object of its own: the levels
// sent to the channels, in channel order, read back from their objects.
class SoundChannelObjects {
 public:
  struct Sent {
    uint32_t channel;
    int32_t curve;  // the ramp's mode word; 0 when the level was set at once
    float level;
    bool operator==(const Sent&) const = default;
  };

  void Start(uint32_t manager, uint32_t n) {
    manager_ = manager;
    channels_ = n;
    objects_.Start();
    for (uint32_t i = 0; i < n; ++i) Entry(i).engine_channel = uint32_t(objects_.Create());
  }
  void Stop() { objects_.Stop(); }
  // The channels levelled since the last call; each is marked untouched again.
  std::vector<Sent> Levels() {
    std::vector<Sent> out;
    for (uint32_t i = 0; i < channels_; ++i) {
      const int32_t h = int32_t(uint32_t(Entry(i).engine_channel));
      if (objects_.Level(h) == SoundEngineObjects::kUntouched) continue;
      out.push_back({i, objects_.Curve(h), objects_.Level(h)});
      objects_.Mark(h);
    }
    return out;
  }

 private:
  sound::SoundChannelEntry& Entry(uint32_t i) {
    return core::GuestRef<sound::SoundManager>(manager_).channel_entries[i];
  }

  SoundEngineObjects objects_;
  uint32_t manager_ = 0, channels_ = 0;
};

}  // namespace tarn::test
