# Warnings for our own targets only; third-party headers come in as system includes.
string(TOUPPER "${CMAKE_BUILD_TYPE}" KOVRAF_BUILD_TYPE_UPPER)
set(KOVRAF_OPTIMISATION_FLAGS "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${KOVRAF_BUILD_TYPE_UPPER}}")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13 AND KOVRAF_OPTIMISATION_FLAGS MATCHES "-O3")
  # GCC 12 at -O3 reports std::string concatenation as an overlapping memcpy (GCC bug 105329).
  set(KOVRAF_KNOWN_FALSE_POSITIVES -Wno-restrict)
endif()

function(kovraf_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion
                         -Wsign-conversion -Wshadow -Wnon-virtual-dtor -Wold-style-cast
                         -Woverloaded-virtual ${KOVRAF_KNOWN_FALSE_POSITIVES})
  if(KOVRAF_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
