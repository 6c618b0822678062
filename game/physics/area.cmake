# The physics interface over the kit stand-in; the posting routines read game objects' records.
tarn_game_area(physics tarngame_core tarngame_math tarngame_objects orvixphysics)
