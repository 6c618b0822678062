# The character side reaches guest memory through the core services' accessors; a character's id
# leaves the physics side's object id list.
# The set-up steps create the job system and the world kind's handler.
tarn_game_area(characters tarngame_core tarngame_physics tarngame_app tarngame_sound)
