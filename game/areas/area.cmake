# The area records record their least forms' calls through the core services; their outlines are
# tested by the math library and their objects are game objects.
tarn_game_area(areas tarngame_core tarngame_math tarngame_objects)
