# Our own code builds with these; third-party headers come in as SYSTEM.
# CI turns warnings into errors, so a new one cannot land unseen.
option(VU2VU_WERROR "Treat warnings in our own code as errors" OFF)
function(vu2_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${VU2VU_WERROR}>:/WX>)
  else()
    # clang (the fuzz build) knows no -Wshadow=local.
    target_compile_options(${target} PRIVATE -Wall -Wextra $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wnon-virtual-dtor
                                             $<$<BOOL:${VU2VU_WERROR}>:-Werror>)
  endif()
endfunction()
