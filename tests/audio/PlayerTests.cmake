# The player, its start-up and messages, and the equaliser, on SDL's dummy driver.
add_executable(audio-player-tests
  ${CMAKE_CURRENT_LIST_DIR}/player_messages_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_state_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_plugins_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_eqalizer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_radio_test.cpp
)
target_link_libraries(audio-player-tests PRIVATE vu2audio vu2audioclips GTest::gtest_main)
# The plug-in is loaded from beside the test, so it must be there first.
add_dependencies(audio-player-tests bassflac)
vu2_warnings(audio-player-tests)
include(GoogleTest)
gtest_discover_tests(audio-player-tests PROPERTIES ENVIRONMENT "${VU2VU_AUDIO_TEST_ENV}")
