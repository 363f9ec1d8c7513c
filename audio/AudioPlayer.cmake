# The player units: start-up and messages, TBassSimple, TBassSimpleFX with its equaliser.
target_sources(vu2audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/bass_text.h
  ${CMAKE_CURRENT_LIST_DIR}/bass_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bass_messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bass_startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bass_simple.h
  ${CMAKE_CURRENT_LIST_DIR}/bass_simple.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bass_simple_fx.h
  ${CMAKE_CURRENT_LIST_DIR}/bass_simple_fx.cpp
)
