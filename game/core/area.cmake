# The core services inflate through zlib; the obstacle queries use the math library's arc-cosine;
# the movie threads take the device lock; the root walk marks the input manager; the shape pools
# grow through the draw lists' vectors.
find_package(ZLIB REQUIRED)
tarn_game_area(core ZLIB::ZLIB tarngame_math tarngame_render tarngame_input tarngame_scene)
