tarn_game_area(objects tarngame_core)
