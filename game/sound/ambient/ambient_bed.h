// An ambient area's bed: up to eleven voices kept around the listener, each started again when it
// ends; their sounds (one shared sound whose entries feed the voices, or one id per voice), their
// placement on or inside the outline, and the on and off requests that set their level.
#pragma once

#include <cstdint>
#include <vector>

#include "game/sound/ambient/ambient_outline.h"
#include "game/sound/ambient/planar_vector.h"

namespace tarn::sound {

inline constexpr uint32_t kAmbientSoundMisfit = 0x80004005;
inline constexpr uint32_t kAmbientSoundInvalid = 0x80070057;

uint32_t AmbientBedVoiceAt(uint32_t area, uint32_t i);
uint32_t AmbientBedSoundCheck(uint32_t area, uint32_t id);
uint32_t AmbientBedVoiceAssignSound(uint32_t area, uint32_t i, uint32_t list);
uint32_t AmbientBedChangeSounds(uint32_t area, uint32_t list, uint32_t flags, float time);
void AmbientBedVoiceStep(uint32_t area, uint32_t voice);
void AmbientBedVoiceFadeStep(uint32_t area, uint32_t voice);
void AmbientAreaRequestOn(uint32_t area, uint32_t unused, uint32_t time, float level);
void AmbientAreaRequestOff(uint32_t area, uint32_t unused, uint32_t time, float level);

// What placing the bed reads of its area, read once through the record for all its voices. A
// guest call may change the area: Read takes it anew after one.
class AmbientPlacementView {
 public:
  explicit AmbientPlacementView(uint32_t area) { Read(area); }
  AmbientPlacementView(const AmbientPlacementView&) = delete;
  AmbientPlacementView& operator=(const AmbientPlacementView&) = delete;
  void Read(uint32_t area);

  uint32_t area = 0;
  PlanarPoint listener{};  // in the area's frame
  float listener_z = 0;
  PlanarPoint listener_second{};
  float radius = 0, spread = 0, smoothing = 0, height = 0;
  uint32_t turn_offsets = 0;  // the area's +436
  uint32_t bed_voices = 0;
  uint32_t points = 0, point_count = 0, segments = 0;
  const PlanarPoint* outline = nullptr;  // point_count points, or null: read the guest's
  bool outline_nan_free = false;
  AmbientAreaFrame frame{};

 private:
  static constexpr uint32_t kInlinePoints = 16;
  PlanarPoint inline_points_[kInlinePoints]{};
  std::vector<PlanarPoint> more_points_;
};

// Places bed voice index around the listener: on the ring while the ring point is inside the
// outline, else fanned out onto the outline near the listener; the voice follows smoothly.
void AmbientElementUpdate(const AmbientPlacementView& view, uint32_t index);
// voice: the voice's record; ray: from the listener to the nearest outline point.
void AmbientElementPlace(const AmbientPlacementView& view, uint32_t index, uint32_t voice, const PlanarSegment& ray);
// The voice is placed already; flag 1 asks for the start's fade parameters.
void AmbientBedVoiceStart(uint32_t area, uint32_t voice, uint32_t flag);
// Every voice placed, then kept playing (B) or faded and ended (A).
void AmbientElementsUpdateB(uint32_t area);
void AmbientElementsUpdateA(uint32_t area);
void AmbientLevelStep(uint32_t area);
// The bed zone test, then A or B by the request and the zone word; the request is applied.
void AmbientElementsUpdate(uint32_t area);
// The bed level of this pass: the base level plus the fade offset, at least the floor.
float AmbientAreaLevel(uint32_t area);

}  // namespace tarn::sound
