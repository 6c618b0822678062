// The tour's later groups of the natives below id 1200: the ray queries that push their hit
// records, the cone test, the segment and polygon test and the outlines clipped to a circle
// (tour_ray_record_groups.cpp); the tour object's entry run at once, its set reset and its
// extension's byte pair, the leaving object's posted state (tour_entry_run_groups.cpp); the shape body object's groups
// (tour_shape_body_groups.cpp); the sound channels' levels (tour_sound_channel_groups.cpp); the
// screen's points in the world and the render layers' depth (tour_render_device_groups.cpp); the
// objects scripts make and take out of the world (tour_created_object_groups.cpp); the input
// device's channels (tour_device_channel_groups.cpp).
#pragma once

#include <cstdint>

#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

// data[offset] := the record of bytes that the native at id pushes onto the value stack.
void KeepPushedRecord(TourScript& t, uint16_t offset, uint8_t bytes, uint32_t id, Args args);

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

}  // namespace tarn::tools::tour
