#include "game/sound/output/sound_platform_voice.h"

namespace tarn::sound {

namespace console = orvix::console;

bridge::PlacedGuestGlobal<console::Audio3DListener> g_sound_out_listener{"sound.out.listener"};
bridge::PlacedGuestGlobal<console::Audio3DCurve> g_sound_out_volume_curve{"sound.out.volume_curve"};
bridge::PlacedGuestGlobal<SoundOutVoiceCountBlock> g_sound_out_voice_count{"sound.out.voice_count"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_out_send_bus{"sound.out.send_bus"};
bridge::PlacedGuestGlobal<SoundOutDefaultCurve> g_sound_out_default_curve{"sound.out.default_curve"};

}  // namespace tarn::sound
