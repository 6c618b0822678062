# Parameter entries reach the character side's handle table and element services.
tarn_game_area(objects tarngame_core tarngame_math tarngame_render tarngame_characters)
