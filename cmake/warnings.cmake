# Warnings for the project's own targets; third-party code (googletest) is added before this applies. Only the C
# and C++ compilers get them: a library of resource scripts is compiled by the resource compiler.
function(z512_warnings target)
  target_compile_options(${target} PRIVATE
    "$<$<COMPILE_LANGUAGE:C,CXX>:-Wall;-Wextra;-Wpedantic;-Wshadow;-Wformat=2;-Wundef;-Wcast-align;-Wnull-dereference>"
    "$<$<COMPILE_LANGUAGE:C,CXX>:-Wimplicit-fallthrough;-Wmissing-declarations>")
  if(Z512_WERROR)
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:C,CXX>:-Werror>")
  endif()
endfunction()
