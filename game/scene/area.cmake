tarn_game_area(scene tarngame_core)
