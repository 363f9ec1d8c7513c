# Our own code builds with these; third-party headers come in as SYSTEM.
function(vu2_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
  else()
    # clang (the fuzz build) knows no -Wshadow=local.
    target_compile_options(${target} PRIVATE -Wall -Wextra $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wnon-virtual-dtor)
  endif()
endfunction()
