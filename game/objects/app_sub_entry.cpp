#include "game/objects/app_sub_entry.h"

#include "game/core/least_form_calls.h"

namespace tarn::objects {

void GcMarkAppSubEntry(uint32_t sub_entry) { core::LeastFormCallRecord("GcMarkAppSubEntry", sub_entry); }

}  // namespace tarn::objects
