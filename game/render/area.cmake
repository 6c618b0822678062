# The shader generator's nodes are definition objects of the types area, which links this one.
tarn_game_area(render tarngame_core tarngame_types orvixvideo)
