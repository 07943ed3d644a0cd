# Warnings for the project's own targets; third-party code (googletest) is added before this applies.
function(z512_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wformat=2 -Wundef -Wcast-align -Wnull-dereference
    -Wimplicit-fallthrough -Wmissing-declarations)
  if(Z512_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
