// The view-range test of the world's view set, showing a node, and the game frame's rebuilds of
// both band sets from the placed-object list; the world objects update of a frame.
#pragma once

#include <cstdint>

namespace tarn::app {

// 1 when the object counts as within scale times the range of the nearest active viewer (nearest
// by squared distance times the viewer's weight, the earlier one on a tie), else 0: hidden or
// unplaced objects and nodes without an enabled owner record never, always-in-range objects
// (state bit 0x2, node bit 0x400, type bit 0x20000) and worlds without an active viewer always.
// A node gets the squared distance to that viewer.
uint8_t ObjectInViewRange(uint32_t world, uint32_t object, uint32_t node, float scale);
// 1 when the object lies closer than distance to an active viewer (squared distance to its bounds
// or position), else 0: hidden or unplaced objects and distances of 0 or less never, worlds without
// an active viewer always. unused, factor and bound are the callers' and not read.
uint8_t WorldViewDistanceTest(uint32_t world, uint32_t object, uint32_t unused, float distance, float factor,
                              float bound);
// Shows the node: attached to the world's light sources first when it takes attachments, then
// un-culled, and its pending update queued again when its owner record has one.
void ObjectNodeActivate(uint32_t world, uint32_t object, uint32_t node);
// Attaches the node of an attachable render object to every light source (per-kind list 3) whose
// parts record is of kind 3.
void ObjectAttachSources(uint32_t world, uint32_t object, uint32_t node);

// The view set rebuilt from scratch: every listed object released, then every placed object of a
// view-side kind filed by the held state and the range test (shown list, bands, hidden list).
void RangeListsRebuild(uint32_t world);
// The activity set rebuilt from scratch: every listed object released (the active ones
// deactivated), then every placed object filed into the active list (activated) or, dormant, the
// dormant list. Without activity sources the activations go to a fresh deferred-activation array
// sized for every placed object. The steps run in timed sections of timing (a TimeStampTable, 0
// for none): the whole, each release, and on the worker path the filing.
void UpdateListsRebuild(uint32_t world, uint32_t timing);
// The activity side of a frame on the current world: in registration mode only the marked objects
// of the registration list are updated; otherwise pending hide requests are applied, and while
// they hold only the active list's marked objects are updated, else the source records and the
// activity sweeps run at their budgets.
void WorldObjectsUpdate();

}  // namespace tarn::app
