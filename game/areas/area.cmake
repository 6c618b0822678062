# The area records record their least forms' calls through the core services; their outlines are
# tested by the math library, their objects are game objects, and the lookup natives' side gives
# the outline a record's tests use.
tarn_game_area(areas tarngame_core tarngame_math tarngame_objects tarngame_natives)
