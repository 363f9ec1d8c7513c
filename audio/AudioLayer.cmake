# The audio library layer: SDL2 output, decoders, FFT, network streams, plug-ins.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
# GLOBAL: the tests (clip generators) and the plug-in use them from other folders.
pkg_check_modules(VU2_SDL2 REQUIRED IMPORTED_TARGET GLOBAL sdl2)
pkg_check_modules(VU2_MPG123 REQUIRED IMPORTED_TARGET GLOBAL libmpg123)
pkg_check_modules(VU2_SNDFILE REQUIRED IMPORTED_TARGET GLOBAL sndfile)
pkg_check_modules(VU2_OPENMPT REQUIRED IMPORTED_TARGET GLOBAL libopenmpt)
pkg_check_modules(VU2_FFTW3F REQUIRED IMPORTED_TARGET GLOBAL fftw3f)
pkg_check_modules(VU2_CURL REQUIRED IMPORTED_TARGET GLOBAL libcurl)

target_sources(vu2audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AudioLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioLibraryStreams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioLibraryChannels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ByteSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Channel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Feeder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FormatProbe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IcyParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModuleDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mpg123Decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeakEq.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Plugins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SndfileDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Spectrum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SyncDispatcher.cpp
)
target_link_libraries(vu2audio
  PRIVATE PkgConfig::VU2_SDL2 PkgConfig::VU2_MPG123 PkgConfig::VU2_SNDFILE PkgConfig::VU2_OPENMPT
          PkgConfig::VU2_FFTW3F PkgConfig::VU2_CURL ${CMAKE_DL_LIBS}
  PUBLIC Threads::Threads)

# The FLAC plug-in, beside the executables where the player looks for
# "bass*.so". Built whenever the library is, so every program has it.
add_library(bassflac MODULE ${CMAKE_CURRENT_LIST_DIR}/plugins/bassflac.cpp)
set_target_properties(bassflac PROPERTIES
  PREFIX ""
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
  CXX_VISIBILITY_PRESET hidden)
target_include_directories(bassflac PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(bassflac PRIVATE PkgConfig::VU2_SNDFILE)
vu2_warnings(bassflac)
add_dependencies(vu2audio bassflac)
# An installed program keeps its plug-ins in a library folder of its own.
target_compile_definitions(vu2audio PRIVATE
  VU2VU_PLUGIN_FOLDER_FROM_PROGRAM="${VU2VU_PLUGIN_FOLDER_FROM_PROGRAM}")
