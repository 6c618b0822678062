#include "game/render/effects/effect_spawn.h"
