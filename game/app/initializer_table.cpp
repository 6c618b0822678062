/*
 * Holds one constant table of startup routines, one function pointer a row, and hands it out in
 * two ways. StartupInitializers gives a read-only view of the rows, while InstallTitleStartup
 * passes the same range to the console layer together with GameMain as the title's entry point.
 * Neither of them runs a row; they only say what is to be run. The order of the rows carries
 * meaning, because some routines build their tables by starting from a table that an earlier row
 * fills, so a new row belongs after every row whose results it uses. The table is fixed at compile
 * time, so both functions can be called before other static objects are constructed.
 */
#include "game/app/initializer_table.h"

#include "game/app/app_entry.h"
#include "game/app/app_object.h"
#include "game/app/static_globals.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/locale.h"
#include "game/core/movie_commands.h"
#include "game/core/movie_threads.h"
#include "game/input/gamepad_devices.h"
#include "game/input/input_records.h"
#include "game/math/curves/curve.h"
#include "game/objects/binding_lists.h"
#include "game/objects/locked_vector.h"
#include "game/objects/object_placement.h"
#include "game/objects/param_entry.h"
#include "game/render/batches/material_pass.h"
#include "game/render/device_lock.h"
#include "game/render/effects/batch_source_refs.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/effects/effect_spawn.h"
#include "game/render/lights/arena_table.h"
#include "game/render/lights/shadow_cameras.h"
#include "game/render/materials/program_cache.h"
#include "game/render/movie_object.h"
#include "game/render/movie_playback.h"
#include "game/render/pass_registers.h"
#include "game/render/object_lights.h"
#include "game/render/shader_keys.h"
#include "game/scene/particles/particle_globals.h"
#include "game/script/script_vm.h"
#include "game/sound/ambient/ambient_host.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/output/sound_out_bases.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_output_start.h"
#include "game/sound/output/sound_out_effect_chain.h"
#include "game/sound/output/sound_submix_bus.h"
#include "game/sound/output/sound_voice_chain.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/voices/sound_block_adpcm.h"
#include "game/sound/voices/sound_buffer_source.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_ima_adpcm.h"
#include "game/sound/voices/sound_pcm_stage.h"
#include "game/sound/voices/sound_vorbis_voice.h"
#include "game/sound/voices/sound_buffer_pool.h"
#include "game/sound/voices/sound_mem_buffer.h"
#include "game/sound/voices/sound_modulated_voice.h"
#include "game/sound/voices/sound_noise_burst.h"
#include "game/sound/voices/sound_packet_queue.h"
#include "game/sound/voices/sound_track_demux.h"
#include "game/sound/voices/sound_allpole_filter.h"
#include "game/sound/voices/sound_effect_stage.h"
#include "game/sound/voices/sound_fx_effect.h"
#include "game/sound/voices/sound_voice_effect_chain.h"
#include "game/sound/voices/sound_lowpass_stage.h"
#include "game/sound/voices/sound_resonator_bank.h"
#include "game/sound/output/sound_tone_generator.h"
#include "game/sound/voices/sound_send_nodes.h"
#include "game/sound/voices/sound_silence.h"
#include "game/sound/voices/sound_single_voice.h"
#include "game/sound/voices/sound_voice_filter.h"
#include "game/sound/voices/sound_gain_stage.h"
#include "game/sound/voices/sound_track_mix_node.h"
#include "game/sound/voices/sound_track_output_node.h"
#include "game/sound/voices/sound_voice_least.h"
#include "game/sound/output/sound_intro_loop_player.h"
#include "game/sound/output/sound_multi_loop_player.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_packages.h"
#include "game/types/image_data.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_child.h"
#include "game/ui/element_document.h"
#include "game/ui/element_file_stream.h"
#include "game/ui/element_placement.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_named.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/interface_draw_state.h"
#include "game/ui/interface_image.h"
#include "game/ui/interface_font.h"
#include "game/ui/interface_streams.h"
#include "game/ui/natives/interface_default_handlers.h"
#include "game/ui/natives/interface_item_content.h"
#include "game/sound/output/sound_pcm_stream.h"
#include "game/sound/output/sound_segment_node.h"
#include "game/sound/output/sound_seq_player.h"

namespace tarn::app {
namespace {

// No initialiser reads another's globals, except the gamepad class tables, which copy the input
// base tables: those come first.
constexpr orvix::console::StartupInitializer kInitializers[] = {
    &core::HeapLockStaticInit,
    &core::GcWorkerLocksStaticInit,
    &core::MovieLocksStaticInit,
    &core::MovieCommandTablesStaticInit,
    &core::LocaleStaticInit,
    &render::DeviceLockStaticInit,
    &render::BatchSourceLockStaticInit,
    &render::EffectSectionStaticInit,
    &render::EffectTitleConstantsStaticInit,
    &scene::ParticleGlobalsStaticInit,
    &render::ProgramBuildLockStaticInit,
    &render::MovieObjectTableStaticInit,
    &render::MoviePlaybackTablesStaticInit,
    &render::ObjectLightsStaticInit,
    &render::ShadowCamerasStaticInit,
    &render::ScenePassRegistersStaticInit,
    &render::ArenaTableStaticInit,
    &render::MaterialPassStaticInit,
    &render::ShaderDefineStringsStaticInit,
    &objects::ObjectLockStaticInit,
    &objects::ObjectBaseMatrixStaticInit,
    &objects::ParamLocksStaticInit,
    &objects::BindingEntryLockStaticInit,
    &math::CurveWaveStaticInit,
    &types::DefinitionImageDataInit,  // the class tables, type records and texts of the image
    &input::InputClassTablesStaticInit,
    &input::GamepadClassTablesStaticInit,
    &sound::SoundLockStaticInit,
    &sound::SoundPackageNamesStaticInit,
    &sound::SoundPlatformArraysStaticInit,
    &sound::SoundHandleMapStaticInit,
    &sound::SoundEngineStringStaticInit,
    &sound::SoundCoreListsStaticInit,
    &sound::SoundPendingListStaticInit,
    &sound::SoundManagerListsStaticInit,
    &sound::SoundEngineManagerStaticInit,
    &sound::SoundInstanceRegistryStaticInit,  // after the manager: its exit runs first
    &sound::SoundOutputListsStaticInit,
    &sound::SoundApiBListStaticInit,
    &sound::PathClassTablesStaticInit,
    &sound::SoundOutNodeTablesStaticInit,
    &sound::SoundOutBaseTablesStaticInit,
    &sound::SoundOutputThreadTablesStaticInit,
    &sound::SoundOutMixerTableStaticInit,  // after the base table it starts from
    &sound::SoundOutConverterTablesStaticInit,
    &sound::SoundOutPanTableStaticInit,
    &sound::SoundChannelGainTableStaticInit,
    &sound::SoundMultiTrackOutTableStaticInit,
    &sound::SoundMultiTrackMixNodeTableStaticInit,
    &sound::SoundCodecStageTableStaticInit,  // after the root table it starts from
    &sound::SoundPcm16LeStageTableStaticInit,  // after the codec stage's
    &sound::SoundAdpcmVoiceTableStaticInit,
    &sound::SoundVorbisVoiceTableStaticInit,
    &sound::SoundAdpcmStageTableStaticInit,
    &sound::SoundDataSourceTablesStaticInit,
    &sound::SoundBufferSourceTableStaticInit,
    &sound::SoundMemBufferTableStaticInit,
    &sound::SoundBufferPoolTablesStaticInit,  // after the memory buffer's
    &sound::SoundPacketQueueTableStaticInit,
    &sound::SoundTrackDemuxTableStaticInit,  // after the root table it starts from
    &sound::SoundLowPassStageTableStaticInit,  // the filter stages start from the root table
    &sound::SoundResonatorBankTableStaticInit,
    &sound::SoundAllPoleFilterTableStaticInit,
    &sound::SoundEffectStageTableStaticInit,  // the effect stage starts from the root table too
    &sound::SoundDecoderDescriptionStaticInit,
    &sound::SoundEffectChainTableStaticInit,
    &sound::SoundFxEffectStaticInit,
    &sound::SoundSingleVoiceTableStaticInit,  // after the segment voice's table it starts from
    &sound::SoundSilenceTablesStaticInit,
    &sound::SoundOutStageTableStaticInit,
    &sound::SoundOutToneGenTableStaticInit,
    &sound::SoundOutEffectChainTableStaticInit,
    &sound::SoundNoiseBurstTableStaticInit,
    &sound::SoundSendNodeTablesStaticInit,
    &sound::SoundModulatedVoiceTableStaticInit,
    &sound::SoundVoiceFilterTableStaticInit,
    &sound::SoundOutBusTableStaticInit,
    &sound::SoundOutVoiceChainTableStaticInit,
    &sound::AmbientPlaybackOpsStaticInit,
    &sound::SoundOutPcmStreamTablesStaticInit,
    &sound::SoundImageConstantsStaticInit,
    &sound::SoundOutSegmentNodeTableStaticInit,  // after the base tables they start from
    &sound::SoundOutSeqTableStaticInit,
    &sound::SoundOutLoopPlayerTableStaticInit,
    &sound::SoundOutMultiPlayerTableStaticInit,
    &StartupLocksStaticInit,
    &PhysicsLockTableStaticInit,
    &InterfaceVectorStaticInit,
    &MarkupStringsStaticInit,
    &AppTextsStaticInit,
    &ui::InterfacePageTextsStaticInit,
    &ui::InterfaceListenerTablesStaticInit,
    &ui::InterfaceDefaultHandlerTablesStaticInit,
    &ui::InterfaceColourStaticInit,
    &ui::ElementPartTablesStaticInit,
    &ui::OwnerServiceTablesStaticInit,
    &ui::ElementNameTableStaticInit,
    &ui::ElementFileStreamStaticInit,
    &ui::ElementPlacementTablesStaticInit,
    &ui::ElementNodeTablesStaticInit,
    &ui::ElementNodeTypeTablesStaticInit,
    &ui::ElementNamedTablesStaticInit,
    &ui::ElementInterfaceBasesStaticInit,
    &ui::ElementListBoxTablesStaticInit,
    &ui::ElementControlTablesStaticInit,
    &ui::ElementTablesStaticInit,
    &ui::InterfaceImageTablesStaticInit,
    &ui::InterfaceStreamStaticInit,
    &ui::InterfaceFontStaticInit,
    &script::InitGlobalHandlerTable,
};

}  // namespace

// The span points straight at the table and copies nothing. The table has static storage, so the
// view stays valid for the whole run and a caller may keep it. Its length comes from the array
// type, so adding or removing a row changes the result with no count to update by hand. The
// elements are const: a caller can walk the rows and call them but cannot replace or reorder them.
// Since the table itself is private to this source file, code elsewhere that needs the rows goes
// through this view, and it sees them in the order they are written.
std::span<const orvix::console::StartupInitializer> StartupInitializers() { return kInitializers; }

// Registers the title with the console layer. The registration is an explicit call and not the
// side effect of a static object, so it takes place when the caller chooses, and linking this code
// in does not by itself register anything. It takes no arguments and returns nothing, so a caller
// gets no result to test.
void InstallTitleStartup() {
  // The inner braces form the range of initialisers from a pointer to the first row and a pointer
  // one past the last, so the final row, the script handler table, is included. Both pointers
  // refer to static storage and remain good after this function returns. GameMain is given
  // separately and is not a row of the table: it is the title's main routine, not one of the
  // set-up steps, and it should stay out of the list. Only its address is taken here, so the game
  // does not start inside this statement. Because the range is the same array that
  // StartupInitializers exposes, the two cannot drift apart when rows change.
  orvix::console::SetTitleStartup({{std::begin(kInitializers), std::end(kInitializers)}, &GameMain});
}

}  // namespace tarn::app
