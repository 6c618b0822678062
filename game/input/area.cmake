# Vibration plays curve resources; the queues and the device controls grow through the render
# core's and the scene renderer's array routines.
tarn_game_area(input tarngame_core tarngame_math tarngame_render tarngame_scene)
