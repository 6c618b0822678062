tarn_game_area(render tarngame_core)
