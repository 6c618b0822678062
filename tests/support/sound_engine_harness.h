// The sound engine as the front end's tests need it: locks made, started and initialised, with
// an empty instance list and handle map, the manager started on the device as the engine's
// start-up starts it, and a definition store (mode 1: the level bank's primary section) that holds
// one play action per sound id that a test asks a request descriptor for; each action plays a
// silence node that outlasts any test, a sound of the manager. Stop releases what still plays and
// takes the engine and the manager down again. Needs guest memory with the globals placed and a
// bound thread; a fixture without the program's function table gets one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_process.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_bank_reader.h"
#include "game/sound/manager/sound_manager_start.h"
#include "game/sound/manager/sound_package_records.h"
#include "game/sound/output/sound_output_start.h"
#include "game/sound/sound_request_records.h"
#include "game/sound/sound_requests.h"
#include "orvix/console/heaps.h"
#include "orvix/memory/memory.h"
#include "orvix/ppc/conventions.h"
#include "orvix/registration/guest_function.h"
#include "orvix/registration/module.h"
#include "orvix/runtime/function_table.h"
#include "game/sound/output/sound_output_lists.h"
#include "tests/support/sound_definition_store.h"
#include "tests/support/sound_engine_base.h"
#include "game/sound/manager/sound_instance_slots.h"

namespace tarn::test {

class SoundEngineHarness {
 public:
  static constexpr uint32_t kCapacity = 32;  // definitions a test can ask for

  void Start() {
    RoutinesReachable();
    // The manager started as the engine's start-up starts it (and its shutdown stops it): its
    // output on the device, the instance slots and the playlist list.
    SoundEngineBaseStart();
    config_ = orvix::console::GuestMalloc(16);
    ASSERT_NE(config_, 0u);
    for (uint32_t i = 0; i < 16; i += 4) W(config_ + i) = 0;
    ASSERT_EQ(sound::SoundMgrStart(config_), int32_t(sound::kSoundManagerStarted));
    sound::SoundTreeHeaderInit(sound::SoundHandleMapHeader());
    *sound::g_sound_core_listener_list = sound::SoundCoreList{0, 0, 0};
    *sound::g_sound_instance_list = sound::SoundInstanceList{0, 0, 0};
    *sound::g_sound_instance_id_counter = 1;
    *sound::g_sound_mode = 1;
    *sound::g_sound_initialised = 1;
    *sound::g_sound_engine_started = 1;
    play_defined_ = false;
    for_request_ = 0;
    if (*core::g_game_clock == 0) StartClock();
    definitions_ = orvix::console::GuestMalloc(kCapacity * sound::kSoundDefinitionBytes);
    header_ = orvix::console::GuestMalloc(sizeof(sound::SoundBankHeader));
    ASSERT_NE(definitions_, 0u);
    ASSERT_NE(header_, 0u);
    SoundDefinitionStoreSet(header_, definitions_, 0);
  }
  void Stop() {
    if (definitions_ == 0) return;
    EndAll();
    if (clock_ != 0) {
      *core::g_game_clock = 0;
      orvix::console::GuestFree(clock_);
      orvix::console::GuestFree(clock_rate_);
      clock_ = clock_rate_ = 0;
    }
    sound::SoundBankRegistryInit();
    orvix::console::GuestFree(header_);
    orvix::console::GuestFree(definitions_);
    definitions_ = header_ = 0;
    *sound::g_sound_engine_started = 0;
    *sound::g_sound_initialised = 0;
    *sound::g_sound_mode = sound::kSoundNoMode;
    // A test that shut the engine down has stopped the manager already; a second stop finds
    // nothing to do.
    if (sound::g_sound_lock_state->initialised != 0) {
      sound::SoundMgrStop();
      sound::SoundOutReleaseListFreeAll();
      sound::SoundLocksDestroy();
    }
    orvix::console::GuestFree(config_);
    config_ = 0;
    table_.reset();
  }

  // Releases every instance, as if all had played to their end: under mutex A, where the
  // engine's own pass releases them, so that other threads' opens and stops are kept out.
  static void EndAll() {
    const sound::SoundLockAScope lock;
    const uint32_t slot = orvix::console::GuestMalloc(4);
    while (sound::g_sound_instance_list->first != 0) {
      W(slot) = sound::g_sound_instance_list->first;
      sound::SoundInstanceRelease(slot);
    }
    orvix::console::GuestFree(slot);
  }

  // A request descriptor of sound id; a definition that plays is stored for the id unless
  // playable is false (the engine then finds nothing for it).
  uint32_t Descriptor(uint32_t id, bool playable = true) {
    const uint32_t d = orvix::console::GuestMalloc(sizeof(sound::SoundRequestDesc));
    core::GuestRef<sound::SoundRequestDesc>(d) = sound::SoundRequestDesc{0.0f, 0, id};
    if (playable) Define(id);
    return d;
  }
  // Stores a definition for sound id: one that plays, or of another action type (a group of type
  // 12 lists its entries, none here).
  void Define(uint32_t id, uint32_t type = 1) {
    sound::SoundBankHeader& t = Store();
    const uint32_t n = t.definition_count;
    EXPECT_LT(n, kCapacity);
    const uint32_t a = definitions_ + n * sound::kSoundDefinitionBytes;
    for (uint32_t i = 0; i < sound::kSoundDefinitionBytes; i += 4) W(a + i) = 0;
    W(a) = id;
    W(a + 4) = type;    // 1: play
    W(a + 8) = SoundSilenceNode();  // its sound: the manager's, silent
    W(a + 52) = 1;      // fades
    W(a + 56) = 1;      // plays on
    W(a + 72) = 1;      // runs
    t.definition_count = n + 1;
  }
  // An instance started as the front end starts one, with no key: its handle.
  uint32_t Play() {
    if (!play_defined_) Define(kPlayId);
    play_defined_ = true;
    const uint32_t slot = orvix::console::GuestMalloc(4);
    sound::SoundModeDispatchChecked(slot, kPlayId);
    const int32_t id =
        sound::SoundEngineChannelOpen(-1, 0, slot, 0, sound::kSoundZero, 0, sound::kSoundChannelOpenWord);
    orvix::console::GuestFree(slot);
    EXPECT_NE(id, -1);
    return uint32_t(id);
  }
  // An instance opened for owner on channel 0 of manager, recorded there as the front end records
  // one: its handle. The manager must be enabled and started; its channel 0 counts as in use, so
  // that stops by owner reach the instance.
  uint32_t PlayFor(uint32_t manager, uint32_t owner) {
    if (for_request_ == 0) for_request_ = Descriptor(kForId);
    sound::SoundManager& m = core::GuestRef<sound::SoundManager>(manager);
    AdmitAll(m);
    if (m.channel_count == 0) m.channel_count = 1;
    const uint32_t handle = sound::SoundChannelOpen(manager, for_request_, 0, 0, owner);
    EXPECT_NE(handle, sound::kSoundNoHandle);
    return handle;
  }
  // The instance of handle, 0 when none is listed.
  static uint32_t Instance(uint32_t handle) {
    for (uint32_t i = sound::g_sound_instance_list->first; i != 0; i = core::GuestRef<sound::SoundInstance>(i).next) {
      if (uint32_t(int32_t(core::GuestRef<sound::SoundInstance>(i).id)) == handle) return i;
    }
    return 0;
  }
  enum class RequestKind : uint32_t { kChannel = 1, kVoice = 2 };
  // What the manager holds of one open or scheduled request.
  struct Request {
    RequestKind kind;  // a channel record or a scheduled voice
    uint32_t subject;  // its SoundRequestDesc
    uint32_t sound_id;
    uint32_t object;  // the owner
    uint32_t handle;  // the channel record's instance, kSoundNoHandle for a voice
    float gain;       // a voice's delay, 0 for a channel record
    uint8_t a, b;     // channel index and category
    bool operator==(const Request&) const = default;
  };
  // The manager's channel records from index channels_from on, then its voices from voices_from.
  static std::vector<Request> Requests(const sound::SoundManager& m, uint32_t channels_from = 0,
                                       uint32_t voices_from = 0) {
    std::vector<Request> out;
    for (uint32_t i = channels_from; i < sound::SoundListHeld(m.channel_records); ++i) {
      const auto& r = core::GuestRef<sound::SoundChannelRecord>(sound::SoundListWord(m.channel_records, i));
      out.push_back({RequestKind::kChannel, r.request, Id(r.request), r.owner, r.handle, 0.0f, r.channel, r.category});
    }
    for (uint32_t i = voices_from; i < sound::SoundListHeld(m.voices); ++i) {
      const auto& v = core::GuestRef<sound::SoundVoiceRecord>(sound::SoundListWord(m.voices, i));
      out.push_back({RequestKind::kVoice, v.request, Id(v.request), v.owner, sound::kSoundNoHandle, v.delay, v.channel,
                     v.category});
    }
    return out;
  }
  // Frees the manager's channel records and voices, as if none had been asked for.
  static void Forget(sound::SoundManager& m) {
    for (core::ShortArray* list : {&m.channel_records, &m.voices}) {
      for (uint32_t i = 0; i < sound::SoundListHeld(*list); ++i) core::HeapFreeLocked(sound::SoundListWord(*list, i));
      list->count = 0;
    }
    for (sound::SoundCategoryEntry& k : m.categories) k.play_count = 0;
  }
  // Makes the manager open what it is asked: every category admits up to 200 sounds, and the base
  // packages count as referenced.
  static void AdmitAll(sound::SoundManager& m) {
    m.category_count = sound::kSoundCategoryCount;
    for (sound::SoundCategoryEntry& k : m.categories) {
      k.flags = sound::kSoundCategoryPlayLimit;
      k.play_limit = 200;
    }
    m.base_packages_referenced = 1;
  }
  static bool Playing(uint32_t handle) { return handle != sound::kSoundNoHandle && Instance(handle) != 0; }
  static uint32_t Count() { return uint32_t(int32_t(sound::g_sound_instance_list->count)); }

 private:
  // The manager's output calls its routines through guest pointers: a fixture without the
  // program's function table gets one here, one that lacks the program's routines gets them.
  void RoutinesReachable() {
    orvix::runtime::FunctionTable* active = orvix::runtime::FunctionTable::active();
    if (active == nullptr) {
      table_ = std::make_unique<orvix::runtime::FunctionTable>();
      const PPCImageInfo image{orvix::ppc::kCodeBase, orvix::ppc::kCodeSize, orvix::ppc::kImageBase,
                               orvix::ppc::kImageSize, nullptr, 0, nullptr};
      ASSERT_NE(orvix::memory::Memory::active(), nullptr);
      ASSERT_TRUE(table_->Initialize(*orvix::memory::Memory::active(), image));
      active = table_.get();
    }
    using sound::SoundOutputThreadInit;
    if (active->Lookup(TARN_GUEST_ADDRESS(SoundOutputThreadInit)) == nullptr) tarnbrumo_RegisterFunctions(active);
  }

  std::unique_ptr<orvix::runtime::FunctionTable> table_;
  uint32_t config_ = 0;
  // A game clock that stands still: the counter's progress is lost in its rate. Voices take their
  // creation time from it.
  void StartClock() {
    clock_rate_ = orvix::console::GuestMalloc(sizeof(core::ClockRate));
    clock_ = orvix::console::GuestMalloc(sizeof(core::GameClock));
    ASSERT_TRUE(clock_rate_ != 0 && clock_ != 0);
    core::GuestRef<core::ClockRate>(clock_rate_) = {};
    core::GuestRef<core::ClockRate>(clock_rate_).rate = 1.0e15f;
    core::GuestRef<core::GameClock>(clock_) = {};
    core::GuestRef<core::GameClock>(clock_).rate = clock_rate_;
    *core::g_game_clock = clock_;
  }
  static uint32_t Id(uint32_t request) { return core::GuestRef<sound::SoundRequestDesc>(request).sound_id; }
  static orvix::be<uint32_t>& W(uint32_t a) { return core::GuestRef<orvix::be<uint32_t>>(a); }
  sound::SoundBankHeader& Store() const { return core::GuestRef<sound::SoundBankHeader>(header_); }

  static constexpr uint32_t kPlayId = 0x7FFF0001;
  static constexpr uint32_t kForId = 0x7FFF0002;
  uint32_t for_request_ = 0;
  uint32_t definitions_ = 0, header_ = 0;
  uint32_t clock_ = 0, clock_rate_ = 0;
  bool play_defined_ = false;
};

}  // namespace tarn::test
