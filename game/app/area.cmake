tarn_game_area(app tarngame_core)
