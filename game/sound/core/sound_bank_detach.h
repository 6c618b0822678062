// Least form of the object operations' detach of a bank's definition.
#pragma once

#include <cstdint>

namespace tarn::sound {

// slot holds a definition record of a bank being unloaded. Least form: records the call.
void SoundBankDetach(uint32_t slot);

}  // namespace tarn::sound
