# The shader generator's nodes are definition objects of the types area, which links this one; the
# view projections build their matrices with the math area's routines; texture images inflate
# through zlib; the engine shutdown stops the sound manager. The layer table's byte lists push
# through the sound front end's PtrVectorPush (the two static libraries link each other).
# The surface marks read the poses of physics handles and the shapes, models and linked bodies of
# the objects they lie on, and the projection finds its objects through the world's box query.
find_package(ZLIB REQUIRED)
tarn_game_area(render tarngame_core tarngame_types tarngame_math tarngame_sound tarngame_physics tarngame_objects tarngame_app orvixvideo ZLIB::ZLIB)
