# The game frame update drives the world's band-set rebuilds and bounds of the app area.
tarn_game_area(objects tarngame_core tarngame_math tarngame_render tarngame_app)
