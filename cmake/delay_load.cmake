# System DLLs that the programs load only on first use, after their entry point has restricted the DLL search to
# the system folder: at start-up Windows binds a program's static imports before any of its code runs, and looks
# for a DLL that is not one of its KnownDLLs in the program's own folder first. The programs therefore import
# statically only KERNEL32 and msvcrt, which Windows always maps from the system folder, and call every other system
# DLL through a delay-load import library made here by dlltool from cmake/delay_load/NAME.def. A .def lists the
# functions the programs call; a new call into such a DLL fails to link until its name is added there.
#
# Target z512_delay_NAME (for NAME in user32, gdi32, comdlg32, bcrypt, ole32): link it instead of NAME.
find_program(Z512_DLLTOOL NAMES ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-dlltool x86_64-w64-mingw32-dlltool REQUIRED)
set(Z512_DELAY_LOAD_DIR ${CMAKE_CURRENT_LIST_DIR}/delay_load)
foreach(dll user32 gdi32 comdlg32 bcrypt ole32)
  set(def ${Z512_DELAY_LOAD_DIR}/${dll}.def)
  set(folder ${CMAKE_BINARY_DIR}/delay_load)
  set(lib ${folder}/lib${dll}-delay.a)
  # A fixed temporary prefix per DLL keeps the output the same from build to build and parallel runs apart.
  add_custom_command(OUTPUT ${lib}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${Z512_DLLTOOL} --input-def ${def} --output-delaylib ${lib} --temp-prefix ${dll}_delay
    DEPENDS ${def}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Making the delay-load import library of ${dll}"
    VERBATIM)
  add_custom_target(z512_delay_${dll}_import DEPENDS ${lib})
  add_library(z512_delay_${dll} STATIC IMPORTED GLOBAL)
  set_target_properties(z512_delay_${dll} PROPERTIES IMPORTED_LOCATION ${lib})
  # The helper that loads the DLL on first use lives in the runtime library; delayimp names it for the linker.
  target_link_libraries(z512_delay_${dll} INTERFACE delayimp)
  add_dependencies(z512_delay_${dll} z512_delay_${dll}_import)
endforeach()
