tarn_game_area(script tarngame_core)
