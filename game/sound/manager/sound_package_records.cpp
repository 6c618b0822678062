#include "game/sound/manager/sound_package_records.h"

#include "bridge/guest_global.h"

namespace tarn::sound {

namespace {

bridge::PlacedGuestGlobal<SoundBankRegistry> g_sound_bank_registry{"sound.bank_registry"};

}  // namespace

SoundBankRegistry& SoundBankRegistryGet() { return *g_sound_bank_registry; }

uint32_t SoundBankRegistryAddress() { return g_sound_bank_registry.address(); }

}  // namespace tarn::sound
