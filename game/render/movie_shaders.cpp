/*
 * Defines the movie device global; shader creation and release do nothing but pass their names to
 * LeastFormCallRecord, release with 0.
 */
#include "game/render/movie_shaders.h"

#include "game/core/least_form_calls.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_movie_device{"render.movie_device"};

void MovieShadersCreate(uint32_t device) { core::LeastFormCallRecord("MovieShadersCreate", device); }

void MovieShadersRelease() { core::LeastFormCallRecord("MovieShadersRelease", 0); }

}  // namespace tarn::render
