# The character side reaches guest memory through the core services' accessors; a character's id
# leaves the physics side's object id list.
tarn_game_area(characters tarngame_core tarngame_physics)
