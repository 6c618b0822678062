#include "game/sound/sound_startup.h"

#include <cstring>
#include <string_view>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/job_queue.h"
#include "game/app/world_record.h"
#include "game/areas/area_record_loader.h"
#include "game/characters/engine_setup.h"
#include "game/characters/sound_mix_presets.h"
#include "game/characters/frame_arena_setup.h"
#include "game/characters/object_services.h"
#include "game/characters/triple_list.h"
#include "game/areas/path_request_queue.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/step_order_log.h"
#include "game/objects/bounds_manager.h"
#include "game/objects/param_entry.h"
#include "game/physics/entry_handle_table.h"
#include "game/physics/physics_system.h"
#include "game/objects/sound_records.h"
#include "game/physics/body_layout_table.h"
#include "game/physics/slot_table.h"
#include "game/characters/character_services.h"
#include "game/physics/tube_instance.h"
#include "game/physics/object_id_list.h"
#include "game/physics/bone_controller_set.h"
#include "game/save/save_manager.h"
#include "game/sound/apib/ambient_api.h"
#include "game/sound/apib/path_processor_entries.h"
#include "game/sound/apib/sound_api_b_entry_table.h"
#include "game/sound/apib/sound_client_entries.h"
#include "game/sound/core/sound_data_file.h"
#include "game/sound/core/sound_engine_startup.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_objects.h"
#include "game/sound/manager/sound_bank_by_name.h"
#include "game/sound/sound_config_apply.h"
#include "game/sound/sound_effect_chain.h"
#include "game/sound/sound_emitter_callbacks.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_listener.h"
#include "game/sound/sound_manager_stop.h"
#include "game/sound/sound_source_queries.h"
#include "game/sound/sound_package_loader.h"
#include "orvix/console/files.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

struct PathText {
  char text[kSoundStartupPathBytes];
};

// Appends at most limit bytes of text (it need not end within them) to path; false, and path
// unchanged, when the result would not fit with its terminator.
bool Append(PathText& path, const char* text, size_t limit) {
  const size_t have = strnlen(path.text, sizeof path.text);
  const size_t add = strnlen(text, limit);
  if (have == sizeof path.text || add >= sizeof path.text - have) return false;
  std::memcpy(path.text + have, text, add);
  path.text[have + add] = 0;
  return true;
}

// Step 1: both mutes on, every package name, count and state cleared, no request.
void PackagesClear(SoundManager& m) {
  m.script_mute = 1;
  m.system_mute = 1;
  for (auto& name : m.names) name[0] = 0;
  std::memset(m.name_uses, 0, sizeof m.name_uses);
  std::memset(m.name_states, 0, sizeof m.name_states);
  m.pending_load = 0;
  m.pending_slot = 0;
}

uint32_t EngineStart() {
  bridge::GuestStackFrame frame;
  auto record = frame.Local<SoundEngineStartupRecord>();
  *record = SoundEngineStartupRecord{0, TARN_GUEST_ADDRESS(GuestEmptyFunction), 3, 138};
  return SoundEngineStartup(record.address());
}

// Steps 3 and 5: the data root and the sound folder; false (logged) for a text that does not fit.
bool FoldersChoose(SoundManager& m, const characters::SoundMixPreset* texts) {
  bridge::GuestStackFrame frame;
  auto root = frame.Local<PathText>();
  root->text[0] = 0;
  const char* chosen_root = texts != nullptr ? texts->first_name : kSoundDefaultRoot;
  if (!Append(*root, kSoundRootPrefix, sizeof kSoundRootPrefix) ||
      !Append(*root, chosen_root, kSoundMixNameLength)) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound start-up: the data root does not fit {} bytes", sizeof root->text);
    return false;
  }
  SoundDirectorySet(root.address());
  const char* folder = texts != nullptr ? texts->second_name : kSoundDefaultFolder;
  const size_t length = strnlen(folder, kSoundMixNameLength);
  if (length >= sizeof m.folder) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound start-up: the configuration's sound folder has no end within {} bytes",
                    sizeof m.folder);
    return false;
  }
  std::memcpy(m.folder, folder, length);
  m.folder[length] = 0;
  return true;
}

// Step 6: the data root followed by the sound folder is a folder.
bool FolderExists(const SoundManager& m) {
  bridge::GuestStackFrame frame;
  auto root = frame.Local<PathText>();
  auto path = frame.Local<PathText>();
  root->text[0] = 0;
  path->text[0] = 0;
  if (SoundDataDirectoryGet(root.address(), sizeof root->text) == 0 ||
      !Append(*path, root->text, sizeof root->text) || !Append(*path, m.folder, sizeof m.folder)) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound start-up: the sound folder's path does not fit {} bytes",
                    sizeof path->text);
    return false;
  }
  const uint32_t attributes = orvix::console::GuestGetFileAttributes(path.address());
  if (attributes == orvix::console::kInvalidFileAttributes ||
      (attributes & orvix::console::kFileAttributeDirectory) == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound start-up: no sound folder {}", path->text);
    return false;
  }
  return true;
}

void ClassBTableFill(SoundClassBCallbacks& t) {
  t = SoundClassBCallbacks{};
  t.slots[0] = TARN_GUEST_ADDRESS(SoundClassBGetPosition);
  t.slots[1] = TARN_GUEST_ADDRESS(SoundClassBGetVelocity);
  t.slots[2] = TARN_GUEST_ADDRESS(SoundClassBProbeComponent);
  t.slots[3] = TARN_GUEST_ADDRESS(SoundClassBByteQuery);
  t.slots[4] = TARN_GUEST_ADDRESS(SoundClassBWordQuery);
  t.slots[5] = TARN_GUEST_ADDRESS(GuestReturnOne);
  t.slots[7] = TARN_GUEST_ADDRESS(SoundClassBPassPosition);
}

// The host table is the ambient layer's configuration: slot 0 (no client of its own), the two
// listener queries, the eleven host callbacks, and the owner word.
void HostTableFill(AmbientApiConfig& t, uint32_t bus_object) {
  t = AmbientApiConfig{};
  t.listener_callbacks[0] = TARN_GUEST_ADDRESS(SoundHostGetListenerPosition);
  t.listener_callbacks[1] = TARN_GUEST_ADDRESS(SoundHostGetListenerForward);
  const uint32_t host[11] = {TARN_GUEST_ADDRESS(SoundHostGetObjectAxes),
                             TARN_GUEST_ADDRESS(SoundHostGetEmitterPosition),
                             TARN_GUEST_ADDRESS(SoundHostGetEmitterVelocity),
                             TARN_GUEST_ADDRESS(SoundHostGetUnitParams),
                             TARN_GUEST_ADDRESS(SoundClassBByteQuery),
                             TARN_GUEST_ADDRESS(SoundHostWordQuery),
                             TARN_GUEST_ADDRESS(GuestReturnOne),
                             0,
                             TARN_GUEST_ADDRESS(GuestReturnZero),
                             TARN_GUEST_ADDRESS(GuestEmptyFunction),
                             TARN_GUEST_ADDRESS(GuestEmptyFunction)};
  for (uint32_t i = 0; i < 11; ++i) t.host_callbacks[i] = host[i];
  t.owner = bus_object;
}

}  // namespace

void SoundClassBRegister(uint32_t manager) {
  SoundLockScope lock;
  SoundManager* m = core::GuestRecordOrNull<SoundManager>(manager);
  if (m == nullptr) return;
  bridge::GuestStackFrame frame;
  auto table = frame.Local<SoundClassBCallbacks>();
  ClassBTableFill(*table);
  m->group_b_class = SoundClientCreate(table.address(), 0);
  // The class's marker routine: its markers are not read.
  SoundClientReportASet(m->group_b_class, TARN_GUEST_ADDRESS(GuestEmptyFunction));
  m->group_b_class_ready = 1;
}

void SoundHostRegister(uint32_t manager) {
  SoundLockScope lock;
  SoundManager* m = core::GuestRecordOrNull<SoundManager>(manager);
  if (m == nullptr || m->host_registered != 0) return;
  // Kept by the manager, which frees it: the engine keeps only its address as a user value.
  if (m->host_bus_object == 0) m->host_bus_object = SoundBusObjectCreate();
  bridge::GuestStackFrame frame;
  auto table = frame.Local<AmbientApiConfig>();
  HostTableFill(*table, m->host_bus_object);
  m->host_registered = AmbientApiInit(table.address()) == 1 ? 1 : 0;
}

uint32_t SoundFrontEndStartup(uint32_t manager, uint32_t configuration) {
  core::StepOrderLogAppend("SoundFrontEndStartup", manager, configuration);
  SoundManager* m = core::GuestRecordOrNull<SoundManager>(manager);
  if (m == nullptr) return 0;
  // The configuration comes from the world's data: one that cannot be read or breaks its limits
  // is none (logged with the field).
  if (configuration != 0 && !SoundConfigValid(configuration)) configuration = 0;
  const characters::SoundMixPreset* k =
      configuration != 0 ? &core::GuestRef<characters::SoundMixPreset>(configuration) : nullptr;
  const characters::SoundMixPreset* texts = k != nullptr && (k->flags & characters::SoundMixPresetFlags::kNames) != 0 ? k : nullptr;
  SoundLockScope lock;
  PackagesClear(*m);
  if (EngineStart() != 1) {
    m->enabled = 0;
    return 0;
  }
  m->enabled = 1;
  m->group_b_present = PathProcessorInit() != 0 ? 1 : 0;
  if (m->group_b_present != 0) SoundApiBEntryTableFill();
  if (!FoldersChoose(*m, texts)) return 0;
  SoundLanguageSet(manager, SoundLocalizedLoad(manager), 1);
  ORVIX_LOG_INFO(orvix::log::core(), "sound start-up: language folder {}", *g_sound_language_name);
  if (!FolderExists(*m)) return 0;
  if (SoundDataFileLoad(core::GuestFieldAddress<SoundManager>(manager, m->folder)) == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound start-up: the project {} did not load", m->folder);
    return 0;
  }
  // The package banks: the global bank stays for the whole run; a missing one leaves only the
  // level banks' sounds (logged).
  if (*g_sound_mode == 1) SoundGlobalBankStart();
  SoundListenerSetup(manager);
  SoundEffectChainCreate(manager);
  SoundConfigApply(manager, configuration);
  if (m->group_b_present != 0) SoundClassBRegister(manager);
  // The engine asks each channel's object for its current parameter block through this.
  for (uint32_t i = 0; i < m->channel_count && i < kSoundChannelEntryCount; ++i) {
    SoundObjectSetAux(int32_t(uint32_t(m->channel_entries[i].engine_channel)),
                      TARN_GUEST_ADDRESS(SoundChannelParamBlockQuery));
  }
  SoundHostRegister(manager);
  if (m->default_set != 0) objects::SoundScriptRequest(m->default_set, 0.0f, 0.0f, 0.0f, 0, 0);
  std::memset(m->group_states, 0, sizeof m->group_states);
  m->started = 1;
  return 1;
}

namespace {

// A step of the engine managers' shutdown or of the collector's root walk, in its place.
void Step(std::string_view routine, uint32_t step) { core::StepOrderLogAppend(routine, step); }

// The instance table: every used slot's data released and the slot marked ended, then the table.
// The chain is the guest's: at most one visit a slot, ending at the list's end or at a word that
// names no slot.
void InstanceTableRelease(uint32_t table) {
  physics::SlotTable& t = core::GuestRef<physics::SlotTable>(table);
  uint8_t index = t.used_head;
  for (uint32_t visits = 0; index < physics::kSlotCount && visits < physics::kSlotCount; ++visits) {
    const uint32_t instance = physics::SlotAddress(table, index);
    physics::InstanceDataRelease(instance);
    physics::TubeInstance& slot = core::GuestRef<physics::TubeInstance>(instance);
    slot.state = 1;
    index = slot.next;
  }
  if (index != physics::kSlotListEnd) {
    ORVIX_LOG_WARN(orvix::log::core(), "instance table {:08X}: its used chain ends at {}, not at the end", table, index);
  }
  core::HeapFreeLocked(table);
}

// The id list is the placed record itself: its entries go and its storage is freed.
void IdListRelease(uint32_t list) {
  physics::IdListClear(list);
  physics::IdList& l = core::GuestRef<physics::IdList>(list);
  if (l.capacity == 0) return;
  if (l.data != 0) core::HeapFreeLocked(l.data);
  l.data = 0;
  l.capacity = 0;
}

}  // namespace

void EngineTeardown() {
  core::StepOrderLogAppend("EngineTeardown", 0);
  characters::RenderFrameArenaRelease();   // 1: the node table record
  characters::ObjectServicesShutdown();    // 2: the physics object record and the lists beside it
  Step("JobWorkerSetRelease", 3);
  app::JobSystemRelease();
  Step("PhysicsInterfaceShutdown", 4);
  physics::PhysicsSystemDestroy();
  Step("PhysicsRegistryRecordRelease", 5);
  characters::PhysicsWorldRelease();
  Step("TableRecord1Release", 6);
  characters::LookupNativesObjectRelease();
  Step("TableRecord2Release", 7);
  characters::JobSlotTableRelease();
  Step("TableRecord3Release", 8);
  characters::NativeSlotPoolRelease();
  Step("CharacterManagersRelease", 9);
  characters::PlaybackManagerShutdown();
  characters::CharacterManagerRelease();
  Step("ParamManagersRelease", 9);
  physics::EntryHandleTableRelease();
  objects::ParamSlotPoolRelease();
  Step("AreaListRecordRelease", 10);
  areas::PathRequestQueueRelease();
  objects::BoundsManagerRelease();
  Step("LargeTableRecordRelease", 11);
  characters::EngineStateRelease();
  physics::BodyLayoutTableRelease();
  if (const uint32_t saves = *save::g_save_manager; saves != 0) {
    save::SaveClassCall<uint32_t>(saves, save::kSlotDelete, uint32_t(1));
  }
  if (const uint32_t manager = *g_sound_manager; manager != 0) SoundManagerDestroy(manager);
  if (const uint32_t table = *physics::g_slot_table; table != 0) {
    InstanceTableRelease(table);
    // A later root walk must not follow the freed table.
    *physics::g_slot_table = 0;
  }
  IdListRelease(physics::g_object_id_list.address());
}

void GameRelocateRoots() {
  core::StepOrderLogAppend("GameRelocateRoots", 0);
  characters::ObjectServicesGcMark();   // 1: the physics object record and the lists beside it
  characters::RenderFrameArenaGcMark();  // 2: the node table
  core::GcRelocateField(*app::kCurrentWorld);
  Step("EngineInteriorRootRelocate", 4);
  areas::AreaEngineTableGcRelocate();
  Step("FixedReferenceSlotRelocate", 5);
  characters::MergeTableGcRelocate();
  characters::WorldCollectorHook();  // 6: the physics world's roots
  Step("TableRecord2GcMark", 7);
  characters::JobSlotTableGcMark();
  Step("TableRecord3Relocate", 8);
  characters::NativeSlotPoolGcRelocate();
  characters::PlaybackManagerGcMark();  // 9: the character managers, then the object lists with the id list
  characters::TripleListGcMark();
  if (*areas::g_path_request_queue >= core::kGcPlainNumberLimit) {  // 10: the area list record
    areas::PathRequestQueueGcMark(core::GcRelocateField(*areas::g_path_request_queue));
  }
  physics::BodyLayoutTableGcMark();  // 11: the world tables
  if (*save::g_save_manager >= core::kGcPlainNumberLimit) {
    save::SaveManagerGcMark(core::GcRelocateField(*save::g_save_manager));
  }
  if (*g_sound_manager >= core::kGcPlainNumberLimit) SoundManagerRelocate(core::GcRelocateField(*g_sound_manager));
  SoundListenerRecordRelocate(0);
  if (*physics::g_slot_table >= core::kGcPlainNumberLimit) {  // 15: the instance table
    physics::SlotTableGcMark(core::GcRelocateField(*physics::g_slot_table));
  }
}

}  // namespace tarn::sound
