# The sound front end and the sound engine; its byte lists grow by the render core's rule. The
# game layer's collector walk marks the area records' path request queue.
tarn_game_area(sound tarngame_core tarngame_objects tarngame_render tarngame_areas)
