# The character side reaches guest memory through the core services' accessors.
tarn_game_area(characters tarngame_core)
