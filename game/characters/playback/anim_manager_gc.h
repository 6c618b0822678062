// The collector's routines of the animation manager's records: the manager with its two pools and
// its entry table, each entry's lists, and the standard tree. Records that several owners share
// (the pools, the entries) are processed once per collection, whichever owner reaches them first;
// an entry's own routine is AnimEntryGcRelocate (anim_relocation.h).
#pragma once

#include <cstdint>

namespace tarn::characters {

// Marks the manager once; relocates its pool references, the entry table's data and every
// element below its count, then walks the pools and each entry.
void AnimManagerGcRelocate(uint32_t manager);
// Marks the pool once; relocates the child-link list data of every node that is not free.
void AnimNodePoolGcRelocate(uint32_t pool);
// Marks the pool once (its links hold no references).
void AnimLinkPoolGcMark(uint32_t pool);
// The float block array (its pointer relocated already): each block's references into its own
// floats follow the array. The array holds no other references and is not marked.
void AnimFloatBlocksGcRelocate(uint32_t array);
// Marks the tree once; relocates its three selection references.
void AnimStandardTreeGcRelocate(uint32_t tree);
// Marks the orientation set once; relocates its request pool and character array references and
// each character reference below its count.
void NodeOrientSetGcRelocate(uint32_t set);

}  // namespace tarn::characters
