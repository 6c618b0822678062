tarn_game_area(natives tarngame_math)
