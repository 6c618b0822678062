# The sound front end over the sound engine stand-in; its byte lists grow by the render core's
# rule.
tarn_game_area(sound tarngame_core tarngame_objects tarngame_render orvixsound)
