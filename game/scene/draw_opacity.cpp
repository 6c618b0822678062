/*
 * Holds the one definition of the shared opacity float, constructed with its name.
 */
#include "game/scene/draw_opacity.h"

namespace tarn::scene {

bridge::PlacedGuestGlobal<orvix::be<float>> g_current_draw_opacity{"scene.current_draw_opacity"};

}  // namespace tarn::scene
