# The sound front end and the sound engine; its byte lists grow by the render core's rule. The
# game layer's collector walk marks the area records' path request queue. Type-1 nodes' waves
# decode through the audio stand-in.
# The Ogg Vorbis voice decodes through libvorbis's low-level calls.
pkg_check_modules(TARN_SOUND_VORBIS REQUIRED IMPORTED_TARGET vorbis ogg)
tarn_game_area(sound tarngame_core tarngame_objects tarngame_render tarngame_areas orvixaudio PkgConfig::TARN_SOUND_VORBIS)
