# The audio library layer's tests, and the clip generators they share with the
# player's tests and the benchmarks.
find_library(VU2_MP3LAME mp3lame REQUIRED)
add_library(vu2audioclips STATIC ${CMAKE_SOURCE_DIR}/tests/support/AudioClips.cpp)
target_include_directories(vu2audioclips PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(vu2audioclips PRIVATE ${VU2_MP3LAME} PkgConfig::VU2_SNDFILE)
vu2_warnings(vu2audioclips)

# A shared library that is not a plug-in, for the loader to refuse.
add_library(audio-layer-decoy MODULE layer_decoy_library.cpp)
set_target_properties(audio-layer-decoy PROPERTIES
  PREFIX "" OUTPUT_NAME "decoy" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
vu2_warnings(audio-layer-decoy)

add_executable(audio-layer-tests
  layer_device_test.cpp
  layer_stream_test.cpp
  layer_mixer_test.cpp
  layer_dsp_test.cpp
  layer_icy_test.cpp
  layer_plugin_test.cpp
)
target_link_libraries(audio-layer-tests PRIVATE vu2audio vu2audioclips GTest::gtest_main)
target_compile_definitions(audio-layer-tests PRIVATE
  VU2_TEST_DECOY_LIBRARY="$<TARGET_FILE:audio-layer-decoy>"
  VU2_TEST_FLAC_PLUGIN="$<TARGET_FILE:bassflac>"
  VU2_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
add_dependencies(audio-layer-tests audio-layer-decoy bassflac)
vu2_warnings(audio-layer-tests)
include(GoogleTest)
gtest_discover_tests(audio-layer-tests PROPERTIES ENVIRONMENT
  "${VU2VU_AUDIO_TEST_ENV};LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
