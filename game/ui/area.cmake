# The interface framework's bases use the core services; the device record's creation starts the
# render device; the interface keys read the controllers.
tarn_game_area(ui tarngame_core tarngame_render tarngame_input)
