# The system libraries of the audio layer, found once for every folder that
# uses them (the audio targets, the plug-in, the test clip generators and
# the fuzz targets). GLOBAL, since those live in other folders.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(VU2_SDL2 REQUIRED IMPORTED_TARGET GLOBAL sdl2)
pkg_check_modules(VU2_MPG123 REQUIRED IMPORTED_TARGET GLOBAL libmpg123)
pkg_check_modules(VU2_SNDFILE REQUIRED IMPORTED_TARGET GLOBAL sndfile)
pkg_check_modules(VU2_OPENMPT REQUIRED IMPORTED_TARGET GLOBAL libopenmpt)
pkg_check_modules(VU2_FFTW3F REQUIRED IMPORTED_TARGET GLOBAL fftw3f)
pkg_check_modules(VU2_CURL REQUIRED IMPORTED_TARGET GLOBAL libcurl)
