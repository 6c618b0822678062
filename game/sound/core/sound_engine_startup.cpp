/*
 * Brings the sound engine up once, in a fixed order: locks, report tables, root object, empty
 * listener and instance lists, default listener queries, file index, then the manager. Mutex A is
 * held from the creation of the locks until the started flag is set, so threads that take it
 * cannot see a half-built engine. A manager that does not start ends the sequence with the flag
 * still clear.
 */
#include "game/sound/core/sound_engine_startup.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_callbacks.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_config.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_objects.h"
#include "game/sound/manager/sound_manager_start.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/manager/sound_named_value.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<be<uint32_t>[12]> g_sound_root_description{"sound.root_description"};

namespace {

// The manager's start configuration: the caller's record and a fourth word of 0, which the
// engine manager reads as its configuration word.
struct ManagerConfig {
  SoundEngineStartupRecord record;
  be<uint32_t> config_word;
};
static_assert(sizeof(ManagerConfig) == 16);

// The slots hold guest function addresses, so guest code can call them. The defaults place a
// motionless listener at the origin with its front along Z and its top along X.
void DefaultListenerQueries() {
  auto& q = *g_sound_listener_queries;
  q[0] = TARN_GUEST_ADDRESS(SoundQueryZeroVector);  // position
  q[1] = TARN_GUEST_ADDRESS(SoundQueryZeroVector);  // velocity
  q[2] = TARN_GUEST_ADDRESS(SoundQueryAxisZ);       // front
  q[3] = TARN_GUEST_ADDRESS(SoundQueryAxisX);       // top
}

}  // namespace

uint32_t SoundEngineStartup(uint32_t record) {
  const auto* r = core::GuestRecordOrNull<SoundEngineStartupRecord>(record);
  if (r == nullptr) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound engine start-up: no start-up record");
    return 0;
  }
  // Tested before SoundLocksCreate, so a second call cannot make the locks anew or empty lists in
  // use.
  if (*g_sound_engine_started != 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound engine start-up: the engine has started already");
    return 0;
  }
  SoundLocksCreate();
  // The creation step returns with both mutexes held; B is given up here and A at the end.
  SoundUnlockB();  // mutex A stays held until the engine is whole
  SoundReportTablesInit();
  // A missing root object is logged and start-up goes on; a failed manager start is what ends it.
  if (SoundObjectCreate(g_sound_root_description.address(), 0) == kSoundNoObject) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound engine start-up: no root object");
  }
  *g_sound_core_listener_list = SoundCoreList{0, 0, 0};
  *g_sound_core_listener_counter = 0;
  *g_sound_instance_list = SoundInstanceList{0, 0, 0};
  DefaultListenerQueries();
  SoundFileIndexInit();
  // The manager takes a guest address, so its configuration has to live in a guest stack frame and
  // not in a host local.
  bridge::GuestStackFrame frame;
  auto config = frame.Local<ManagerConfig>();
  *config = ManagerConfig{*r, 0};
  if (SoundMgrStart(config.address()) != int32_t(kSoundManagerStarted)) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound engine start-up: the manager did not start (its output device?)");
    SoundMgrStop();
    SoundLocksDestroy();
    return 0;
  }
  SoundRandomSeed();
  SoundNoOp();
  // Set before mutex A is released, so whoever takes the mutex next already finds the engine
  // marked as started.
  orvix::store_shared_be(*g_sound_engine_started, 1u);
  SoundUnlockA();
  return 1;
}
TARN_GUEST_FUNCTION(SoundEngineStartup);

}  // namespace tarn::sound
