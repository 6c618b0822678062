# The area records record their least forms' calls through the core services.
tarn_game_area(areas tarngame_core)
