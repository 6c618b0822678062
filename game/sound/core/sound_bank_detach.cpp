/*
 * Records a detach call with the word read from slot; no bank state is changed here.
 */
#include "game/sound/core/sound_bank_detach.h"

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

void SoundBankDetach(uint32_t slot) {
  core::LeastFormCallRecord("SoundBankDetach", core::GuestRef<orvix::be<uint32_t>>(slot));
}

}  // namespace tarn::sound
