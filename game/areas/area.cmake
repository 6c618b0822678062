# The area records take their heap, loads and logs from the core services; their outlines are
# tested by the math library and their objects are game objects.
tarn_game_area(areas tarngame_core tarngame_math tarngame_objects)
