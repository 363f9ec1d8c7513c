# -DVU2VU_SANITIZE=ON builds everything with AddressSanitizer and UBSan.
option(VU2VU_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VU2VU_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
