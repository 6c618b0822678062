#include "game/sound/core/sound_engine_startup.h"

#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_objects.h"
#include "game/sound/manager/sound_manager_start.h"
#include "game/sound/manager/sound_named_value.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<be<uint32_t>[12]> g_sound_root_description{"sound.root_description"};

uint32_t SoundEngineStartup(uint32_t config) {
  // The locks are made held by this thread; mutex A stays held so that no entry of another
  // thread meets a half-made engine.
  SoundLocksCreate();
  SoundUnlockB();
  SoundReportTablesInit();
  if (SoundObjectCreate(g_sound_root_description.address(), 0) == kSoundNoObject) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound engine start-up: no root object");
  }
  *g_sound_instance_list = SoundInstanceList{0, 0, 0};
  const int32_t result = SoundMgrStart(config);
  SoundRandomSeed();
  SoundNoOp(0);
  orvix::store_shared_be(*g_sound_engine_started, 1u);
  SoundUnlockA();
  return result == 1 ? 1 : 0;
}

}  // namespace tarn::sound
