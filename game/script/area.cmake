# The render area's shader generation needs the type registry: it comes along with render.
# The native table's build list is the application's.
tarn_game_area(script tarngame_core tarngame_math tarngame_render tarngame_types tarngame_objects tarngame_app)
