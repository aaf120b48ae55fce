if(KOVRAF_SANITIZE AND KOVRAF_TSAN)
  message(FATAL_ERROR "KOVRAF_SANITIZE and KOVRAF_TSAN cannot be combined")
endif()
if(KOVRAF_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KOVRAF_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(KOVRAF_FUZZ)
  # Fuzz targets always run under ASan and UBSan; the core is instrumented for coverage.
  add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
