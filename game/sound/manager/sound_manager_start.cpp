/*
 * Brings the manager layer up and down and runs its update by calling the engine's other sound
 * routines in a fixed order. The start empties the instance slots before it creates the output,
 * then installs the default model and prepares the playlist and sequence lists. The result of the
 * output creation travels through start_status in the settings block, which the stop reads later
 * to decide whether there is an output to shut down.
 */
#include "game/sound/manager/sound_manager_start.h"

#include "bridge/guest_stack_frame.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/manager/sound_container_nodes.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_instance_registry.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_output_params.h"
#include "game/sound/manager/sound_settings_block.h"
#include "game/sound/output/sound_sequence_entries.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<SoundParamRecord> g_sound_manager_default_model{"sound.manager_default_model"};

int32_t SoundMgrOutputStart(uint32_t arg) {
  bridge::GuestStackFrame frame;
  // The format is handed over by guest address, so it lives in a guest stack frame; that frame
  // ends with this call.
  auto format = frame.Local<SoundOutFormat>();
  *format = SoundOutFormat{kSoundOutFormatPcm16, kSoundMgrOutputBits, kSoundMgrOutputChannels, kSoundMgrOutputRate};
  SoundListenerListInit();
  return SoundMgrOutputCreate(SoundEngineManagerRecordAddress(), format.address(), arg) == 0
             ? int32_t(kSoundManagerStarted)
             : 0;
}

void SoundMgrSetDefaultModel(const SoundParamRecord& model) { *g_sound_manager_default_model = model; }

int32_t SoundMgrStart(uint32_t config) {
  SoundInstanceSlotsReset();
  g_sound_settings->start_status = uint32_t(SoundMgrOutputStart(config));
  SoundParamRecord model;
  SoundCopyDefaultQuad(&model);
  SoundMgrSetDefaultModel(model);
  SoundPlaylistListCreate();
  SoundSequenceListClear();
  SoundSequencePlayersStart();
  // Set whatever the output creation answered: the lists exist even after a failed one, and only
  // start_status tells the two cases apart.
  g_sound_settings->started = 1;
  return int32_t(uint32_t(g_sound_settings->start_status));
}

int32_t SoundMgrStop() {
  // The teardown runs in the reverse order of the start: sequence players, playlist list, then the
  // output.
  SoundSequencePlayersStop();
  SoundPlaylistListDestroy();
  if (g_sound_settings->start_status == kSoundManagerStarted) SoundMgrOutputStopFacade();
  return 0;
}

void SoundMgrForwardCallbackA(uint32_t word) { SoundMgrRegisterCallbackA(word); }
void SoundMgrForwardCallbackB(uint32_t word) { SoundMgrRegisterCallbackB(word); }
void SoundMgrForwardB(uint32_t listener, uint32_t description) { SoundMgrFacadeB(listener, description); }
void SoundMgrForwardC(uint32_t a, uint32_t b, uint32_t c) { SoundMgrFacadeC(a, b, c); }
uint32_t SoundMgrForwardD(uint32_t word) { return SoundMgrFacadeD(word); }

void SoundManagerUpdate() {
  SoundInstanceRegistryGet();
  SoundNoOp();
  SoundMgrUpdate();
}

}  // namespace tarn::sound
