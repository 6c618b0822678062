// The two per-frame steps of a link record of the world controller (a ControllerAliasEntry: its
// alias key is the game object it steps). Least forms: each records its call and ends as the full
// steps do, by clearing the object's link-step bit.
#pragma once

#include <cstdint>

namespace tarn::characters {

// world is 0 for the step of a group object, else the world whose link records are stepped.
void LinkRecordResolve(uint32_t record, uint32_t world);
void LinkRecordApply(uint32_t record, uint32_t world);

}  // namespace tarn::characters
