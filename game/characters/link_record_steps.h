// The two per-frame steps of the world controller's link records (its alias table, 32-byte
// ControllerAliasEntry records whose object is the word at +4), and the collector mark of a link
// record, until the character update builds them: each records its call; the steps end as the
// full ones do, by clearing the object's pending bit.
#pragma once

#include <cstdint>

namespace tarn::characters {

// GameObject::flags8 bit that the link-record steps clear when they have handled the object.
inline constexpr uint8_t kLinkStepPending = 0x80;

void LinkRecordResolve(uint32_t record, uint32_t world);
void LinkRecordApply(uint32_t record, uint32_t world);

}  // namespace tarn::characters
