// The tour's groups of the natives from id 1200 on: the shared trivial routines, the script arrays,
// the plane vectors, the signal definitions, the event lists, the node readers without nodes, the
// texts and counts, the group natives on an object of none, a plain object's answers and
// the proximity queries (tour_script_groups.cpp); the
// texture-slot settings, the world colour record, the user services, the world's object slots, the
// sound values, the save service, the world registry, the mesh parts, the interface page, a
// second movie and the view fields (tour_world_groups.cpp); the request object's layers, signal and messages
// (tour_request_groups.cpp); the agent object's words, areas and route (tour_agent_groups.cpp).
#pragma once

#include <cstdint>

#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

// The trivial routines' ids from this one on are toured here.
inline constexpr uint32_t kTourTrivialFirstId = 1200;

void TrivialRoutines(TourScript& t);
void ScriptArrays(TourScript& t);
void PlaneVectors(TourScript& t);
void SignalDefinitions(TourScript& t);
void EventListsAndCountdown(TourScript& t);
void NodeFramesWithoutNodes(TourScript& t);
void TextsCountsAndMasks(TourScript& t);
void ObjectWithoutGroup(TourScript& t);
void PlainObjectAnswers(TourScript& t);
void ProximityQueries(TourScript& t);
void TextureSlotSettings(TourScript& t);
void WorldColourRecord(TourScript& t);
void UserServices(TourScript& t);
// An award started on its thread, then seen unlocked.
void AwardStarted(TourScript& t);
void AwardWritten(TourScript& t);
void WorldObjectSlots(TourScript& t);
void SoundObjectValues(TourScript& t);
void SaveListService(TourScript& t);
void SaveListStepped(TourScript& t);
// A refresh in steps cancelled, run late by the tour object.
void SaveCancelled(TourScript& t);
void ViewFields(TourScript& t);
void WorldRegistryAndScan(TourScript& t);
void RenderParts(TourScript& t);
void InterfacePage(TourScript& t);
void MovieSecondOpen(TourScript& t);
void MovieSecondOpened(TourScript& t);
void MovieSecondPlaying(TourScript& t);
void MovieSecondStopped(TourScript& t);
// The request object's groups, the states its layers' binding runs, its messages' handlers and the
// state the last handler asks for (tour_request_groups.cpp).
void RequestLayers(TourScript& t);
void RequestLayerEnters(TourScript& t);
void RequestLayerLeaves(TourScript& t);
void RequestMessages(TourScript& t);
void RequestMessageHandlerA(TourScript& t);
void RequestMessageHandlerB(TourScript& t);
void RequestMessageHandlerC(TourScript& t);
void RequestMessageHandlerD(TourScript& t);
void RequestAfterHandler(TourScript& t);
void RequestSignals(TourScript& t);
void RequestSignalHandler(TourScript& t);
// The agent object's groups (tour_agent_groups.cpp).
void AgentGroupWords(TourScript& t);
void AgentAreas(TourScript& t);
void AgentRouteAsked(TourScript& t);
void AgentRouteFound(TourScript& t);
// The render object's flags and parts (tour_render_flag_groups.cpp); the world's entries, state
// words and colours, the light and +12 records of a plain object, the sound natives without a
// listener (tour_world_state_groups.cpp).
void RenderObjectFlags(TourScript& t);
void EngineObjectCommands(TourScript& t);
void WorldEntriesAbsent(TourScript& t);
void WorldColours(TourScript& t);
void LightRecordAbsent(TourScript& t);
void PlainObjectSetters(TourScript& t);
void SoundWithoutListener(TourScript& t);
// The interface items' fields (tour_interface_groups.cpp).
void InterfaceFields(TourScript& t);
// The object query lists and the parameter entries (tour_handle_groups.cpp).
void ObjectQueries(TourScript& t);
void ParamEntriesAbsent(TourScript& t);
// The effect part natives on an empty parts object (tour_effect_part_groups.cpp).
void EffectPartsEmpty(TourScript& t);
// The obstacle map's circles (tour_circle_groups.cpp).
void ObstacleCircles(TourScript& t);
// A signal sent to the tour object and taken in the next tick (tour_signal_groups.cpp).
void SignalSent(TourScript& t);
void SignalReceived(TourScript& t);
// The view test from a plain state (tour_area_object_groups.cpp).
void ObjectInViewPlain(TourScript& t);
// The view field setters (tour_view_field_groups.cpp).
void ViewFieldSetters(TourScript& t);
// The movie requests on an id without a movie (tour_movie_request_groups.cpp).
void MovieRequestsWithoutMovie(TourScript& t);
void MovieRequestsDone(TourScript& t);
// The light object's group (tour_light_groups.cpp).
void LightRecord(TourScript& t);
// The effect object's groups (tour_effect_tree_groups.cpp).
void EffectTreeIdle(TourScript& t);
void EffectTreeUpdated(TourScript& t);

}  // namespace tarn::tools::tour
