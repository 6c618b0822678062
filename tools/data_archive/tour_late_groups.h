// The tour's later groups of the natives below id 1200: the ray queries that push their hit
// records, the cone test, the segment and polygon test and the outlines clipped to a circle
// (tour_ray_record_groups.cpp); the tour object's entry run at once, its set reset and its
// extension's byte pair, the leaving object's posted state (tour_entry_run_groups.cpp); the shape body object's groups
// (tour_shape_body_groups.cpp); the sound channels' levels (tour_sound_channel_groups.cpp); the
// screen's points in the world and the render layers' depth (tour_render_device_groups.cpp); the
// objects scripts make and take out of the world (tour_created_object_groups.cpp); the input
// device's channels (tour_device_channel_groups.cpp).
// From id 1200 on: the groups of the effect nodes, spawns and measures (tour_effect_node_groups.cpp), the
// view command list and the object render commands (tour_view_command_groups.cpp), the interface
// items' content setters (tour_interface_content_groups.cpp), the node controllers and the body
// layouts (tour_node_controller_groups.cpp), the sound emitters (tour_sound_emitter_groups.cpp)
// the tubes (tour_tube_groups.cpp), the transform files (tour_transform_file_groups.cpp), the outlines of an object
// without an owner link (tour_outline_area_groups.cpp), the interface's element nodes
// (tour_element_node_groups.cpp), the save writes, loads and deletions (tour_save_write_groups.cpp),
// the system dialogs and localized texts (tour_dialog_groups.cpp), the shape chains
// (tour_shape_chain_groups.cpp), the elements pushed on the value stack
// (tour_stack_push_groups.cpp), the agent's anchor (tour_agent_anchor_groups.cpp), the
// driven body sets (tour_driven_body_groups.cpp) and the world requests (tour_world_request_groups.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

// The with-target node: the native call that inner emits runs with the object at data[object] as
// the current object (its argument nodes still run with the tour object's).
void OnObject(TourScript& t, uint16_t object, const std::function<void()>& inner);
// What the native at id answers of the object at data[object].
Emit Of(TourScript& t, uint16_t object, uint32_t id, Args args);

// The words at data[at] are words, one by one.
Emit WordsAre(TourScript& t, uint16_t at, std::initializer_list<uint32_t> words);
// data[offset] := the record of bytes that the native at id pushes onto the value stack.
void KeepPushedRecord(TourScript& t, uint16_t offset, uint8_t bytes, uint32_t id, Args args);
// data[offset] := the vector that the native at id pushes onto the value stack, three words with no
// byte count (its call pushes no result of its own).
void KeepPushedVector(TourScript& t, uint16_t offset, uint32_t id, Args args);

void RayRecords(TourScript& t);
void ClipsAndCones(TourScript& t);
void EntryRunAndReset(TourScript& t);

void ScreenAndLayers(TourScript& t);
void ObjectsMade(TourScript& t);
void ObjectsPlaced(TourScript& t);
void DeviceChannels(TourScript& t);
void SoundChannelLevels(TourScript& t);
void SoundChannelLevelReturned(TourScript& t);
void ShapeBodySet(TourScript& t);
void ShapeBodyRead(TourScript& t);
void ShapeBodyRestored(TourScript& t);
void VariantBodySwitched(TourScript& t);
void VariantBodyMerged(TourScript& t);

// The tour object's states after the hold that only a call runs, by index, and the state of each.
inline constexpr uint32_t kEntryRunCalledState = 0;
void EntryRunState(TourScript& t);
uint16_t TourObjectCalledState(uint32_t index);
// The leaving object's group and the state it posts (the one after its hold).
inline constexpr uint32_t kLeavingPostedState = 2;
void PostAndLeave(TourScript& t);
// The animated tour object's last group.
void AnimEntryCleared(TourScript& t);
void LeavingPostedState(TourScript& t);

// Run by the effect object, after its tree's own groups.
void EffectNodesAndMeasures(TourScript& t);
// Run by the animated tour object, after its animation's groups.
void AnimChainEntriesAndNodeRequests(TourScript& t);
void NodeControllers(TourScript& t);
// Run by the agent object, after its route's groups.
void AgentAnchor(TourScript& t);
void AgentAreaCommand(TourScript& t);
// Run by the tour object.
void BodyLayouts(TourScript& t);
void SoundEmitters(TourScript& t);
void ScriptRecordAbsent(TourScript& t);
void Tubes(TourScript& t);
void TransformFiles(TourScript& t);
void OutlinesWithoutOwnerLink(TourScript& t);
void OutlinesOfAnAreaObject(TourScript& t);
void ElementNodes(TourScript& t);
void SaveWrites(TourScript& t);
void SavePolledWrite(TourScript& t);
void SavePolledDelete(TourScript& t);
void SavePolledLoad(TourScript& t);
void SystemDialogs(TourScript& t);
void LocalizedTexts(TourScript& t);
void ShapeChainsAndCreateParams(TourScript& t);
void StackPushedElements(TourScript& t);
void PushedRecords(TourScript& t);
void DrivenBodyAbsent(TourScript& t);
// The body set object's: a driven record built from a body layout over its skeleton's bones
// (tour_body_set_groups.cpp).
void BodySetMade(TourScript& t);
void BodySetAnimated(TourScript& t);
void BodySetOverlapping(TourScript& t);
void BodySetSimulated(TourScript& t);
void BodySetPushed(TourScript& t);
void BodySetSettling(TourScript& t);
void BodySetSettled(TourScript& t);
void WorldRequests(TourScript& t);
// The area object's route distances, the chain shapes and the drawing's switches
// (tour_area_flag_groups.cpp, tour_drawing_switch_groups.cpp).
void AreaRouteDistances(TourScript& t);
void TourAreaSnapAndOffset(TourScript& t);
// The linked areas' neighbours and flags (tour_area_link_groups.cpp).
void LinkedAreaNeighbours(TourScript& t);
void LinkedAreaFlags(TourScript& t);
void ChainShapesAndDrawingSwitches(TourScript& t);
// The empty world loaded and released (tour_world_load_groups.cpp).
void WorldLoadAsked(TourScript& t);
void WorldLoadedAndReleased(TourScript& t);
// The parameter entries of a loaded definition (tour_param_entry_groups.cpp).
void ParamDefAcquired(TourScript& t);
void ParamEntriesOfADefinition(TourScript& t);
// The tour object's last groups, which change the world it runs in (tour_world_change_groups.cpp).
void AlternateObjectSet(TourScript& t);
void WorldModeHeld(TourScript& t);
void WorldModeLeftForNone(TourScript& t);
void WorldModeHeldAgain(TourScript& t);
void WorldModeLeft(TourScript& t);
void WorldModeRestored(TourScript& t);
void LayerObjectsRemoved(TourScript& t);
void ViewDrawQueued(TourScript& t);
void WorldResetAsked(TourScript& t);
void WorldResetDone(TourScript& t);
// The run's end: the hand-over to kTourHandOverTarget, after every check.
void HandOverRequested(TourScript& t);
void ViewCommandList(TourScript& t);
void ObjectRenderCommands(TourScript& t);
void InterfaceContent(TourScript& t);
// A movie that plays, paused, sought, resumed and stopped (tour_movie_play_groups.cpp); the world's
// and the interface's values that no native reads (tour_world_value_groups.cpp).
void MoviePlayOpen(TourScript& t);
void MoviePlayStarted(TourScript& t);
void MoviePlayPaused(TourScript& t);
void MoviePlaySought(TourScript& t);
void MoviePlayHeld(TourScript& t);
void MoviePlayResumed(TourScript& t);
void MoviePlayStopped(TourScript& t);
void WorldValues(TourScript& t);
void SoundChannelPauseAndSends(TourScript& t);
// An emitter started from a list of the tour object's own (tour_emitter_list_groups.cpp).
void ListedEmitterStarted(TourScript& t);
void ListedEmitterStopped(TourScript& t);
// The tour object's emitter list record (kTourEmitterListId), and the groups of its emitter.
void AddTourEmitterList(DataArchiveWriter& w);
void ObjectEmitterStopped(TourScript& t);
// A level set of the tour object's own, requested, applied again and ended (tour_sound_set_groups.cpp).
void ScriptedLevelSet(TourScript& t);
// The sound-set object's parameter object (kTourSoundSetParamsId), and its class's groups.
void AddTourSoundSetParams(DataArchiveWriter& w);
void SoundSetObjectLevelRamped(TourScript& t);
void SoundSetApplied(TourScript& t);

}  // namespace tarn::tools::tour
