# Parameter entries reach the character side's handle table and element services; the counted
# records reach the area records and the physics side's part records.
tarn_game_area(objects tarngame_core tarngame_types tarngame_math tarngame_render tarngame_characters tarngame_areas tarngame_physics)
