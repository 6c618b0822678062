// The propagation step of a working copy whose straight line to the thread's listener is blocked:
// the choice between its own geometry, the listener's stack and the portals' route table; and the
// resolution of its two paths into what the engine core places its sound with.
#pragma once

#include <cstdint>

namespace tarn::sound {

// A path B this many times shorter than path A, and more, raises the source's output level by
// kSoundRouteLevelSlope per unit of the ratio above it.
inline constexpr float kSoundRouteRatioThreshold = 1.0f;
inline constexpr float kSoundRouteLevelSlope = 0.5f;
// A last corner nearer to the listener than this (squared) blends the apparent point with the
// corner before it, by its squared distance times the weight.
inline constexpr float kSoundShortLegSquared = 1.0f;
inline constexpr float kSoundShortLegWeight = 1.0f;

// Without both geometries nothing changes (reported on channel 8). Otherwise the output level and
// both paths are reset and the source goes to the routine of its case.
void SoundSourcePropagate(uint32_t engine, uint32_t source);
// Through the portals: path A along the best route with its crossing points and image height,
// path B along the alternative when there is one. Without a route the straight line (reported).
void SoundSourcePropagateRouted(uint32_t engine, uint32_t source);
// Both paths of the working copy resolved against the source's geometry.
void SoundSourcePathsResolve(uint32_t engine, uint32_t source);
// The route list of the links the path passes, the apparent point pair (x and y as float bits)
// and the path's float: for a straight path the links its line crosses, for a longer one its
// bend value and the point at the path's length from the listener towards its last corner.
void SoundSourcePathResolve(uint32_t engine, uint32_t source, uint32_t geometry, uint32_t path, uint32_t path_length,
                            uint32_t position, uint32_t route_list, uint32_t pair, uint32_t path_float);

}  // namespace tarn::sound
