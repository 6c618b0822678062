#include "game/sound/manager/sound_manager_start.h"

#include "game/sound/manager/sound_container_nodes.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_instance_registry.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_settings_block.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

int32_t SoundMgrStart(uint32_t config) {
  SoundInstanceSlotsReset();
  const int32_t started = SoundEngineManagerStart(SoundEngineManagerRecordAddress(), config, 0);
  g_sound_settings->start_status = started == 0 ? kSoundManagerStarted : 0;
  SoundPlaylistListCreate();
  SoundSequenceListClear();
  g_sound_settings->started = 1;
  return int32_t(uint32_t(g_sound_settings->start_status));
}

int32_t SoundMgrStop() {
  SoundPlaylistListDestroy();
  if (g_sound_settings->start_status == kSoundManagerStarted) SoundMgrShutdown();
  return 0;
}

void SoundManagerUpdate() {
  SoundInstanceRegistryGet();
  SoundMgrUpdate();
}


}  // namespace tarn::sound
