# The core services inflate through zlib.
find_package(ZLIB REQUIRED)
tarn_game_area(core ZLIB::ZLIB)
