add_executable(vis-tests
  ${CMAKE_CURRENT_SOURCE_DIR}/vis_spectrum_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/vis_timer_test.cpp
)
target_link_libraries(vis-tests PRIVATE vu2vis Qt6::Test GTest::gtest)
vu2_warnings(vis-tests)
add_test(NAME vis-tests COMMAND vis-tests)
set_tests_properties(vis-tests PROPERTIES ENVIRONMENT "${VU2VU_AUDIO_TEST_ENV}")
