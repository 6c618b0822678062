/*
 * Both routines forward their own name and the parts address to LeastFormCallRecord, without
 * dereferencing the address here.
 */
#include "game/scene/parts_data_blocks.h"

#include "game/core/least_form_calls.h"

namespace tarn::scene {

void PartsFreeDataBlocks(uint32_t parts) { core::LeastFormCallRecord("PartsFreeDataBlocks", parts); }
void PartsRequestDataBlocks(uint32_t parts) { core::LeastFormCallRecord("PartsRequestDataBlocks", parts); }

}  // namespace tarn::scene
