# The type registry's resource marks mark game objects; its small classes stand on the interface
# framework's bases.
tarn_game_area(types tarngame_core tarngame_render tarngame_objects tarngame_ui)
