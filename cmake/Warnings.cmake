# Warnings for our own targets only; third-party headers come in as system includes.
function(kovraf_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion
                         -Wsign-conversion -Wshadow -Wnon-virtual-dtor -Wold-style-cast
                         -Woverloaded-virtual)
  if(KOVRAF_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
