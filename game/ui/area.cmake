# The interface framework's bases record their least forms' calls through the core services.
tarn_game_area(ui tarngame_core)
