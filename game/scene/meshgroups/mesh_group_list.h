// The world's mesh group list: freeing groups, clearing and destroying the list, the deferred
// release of dissolved groups' mesh sets (a few per frame, each some frames after it was queued)
// and the list's draw order. Dissolving a group is PtrArrayObjectReset
// (game/scene/ptr_array_object_reset.h).
#pragma once

#include <cstdint>

namespace tarn::scene {

// A queued mesh set waits until the list's step is this far past its stamp.
inline constexpr uint32_t kDeferredReleaseDelay = 5;
// Mesh sets released by one step at most.
inline constexpr uint32_t kDeferredReleasesPerStep = 3;
// Distinct engine objects the sort key counts; a group with more gets key 0.
inline constexpr uint32_t kSortKeyDistinctLimit = 255;

// Every member's render object forgets its mesh group (the members stay listed).
void MeshGroupForgetMembers(uint32_t group);
// Frees the member array, releases the merged mesh set at once and frees the record. The members'
// render objects are not touched.
void MeshGroupFree(uint32_t group);
// Dissolves and frees every group and empties the group array; the deferred releases wait on.
void MeshGroupListClear(uint32_t list);
// Frees every group (their members' render objects forgetting them first, since objects may
// outlive the world), releases every deferred mesh set and frees both arrays. The record is the
// caller's.
void MeshGroupListDestroy(uint32_t list);
// Releases the deferred mesh sets that are due (all of them when all is true), then advances the
// list's step.
void MeshGroupListReleaseStep(uint32_t list, bool all);
// Orders the groups by descending MeshGroupSortKey.
void MeshGroupListSort(uint32_t list);
// Object slots over the members times the member count, over the distinct engine objects: large
// for groups that share few objects.
uint32_t MeshGroupSortKey(uint32_t group);

}  // namespace tarn::scene
