# The sound front end over the sound engine stand-in.
tarn_game_area(sound tarngame_core tarngame_objects orvixsound)
