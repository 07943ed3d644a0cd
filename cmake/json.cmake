# z512_json: nlohmann-json, Debian's header-only JSON library (nlohmann-json3-dev), for both targets.
# Natively its CMake package; in the cross build its header folder is found outside the mingw-w64 root, and only
# that one folder is shown to the compiler (through a link in the build folder), never /usr/include as a whole,
# whose glibc headers would shadow mingw-w64's own.
add_library(z512_json INTERFACE)
if(CMAKE_CROSSCOMPILING)
  find_path(Z512_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH
            REQUIRED)
  set(json_include ${CMAKE_BINARY_DIR}/json_include)
  file(MAKE_DIRECTORY ${json_include})
  file(CREATE_LINK ${Z512_NLOHMANN_JSON_DIR}/nlohmann ${json_include}/nlohmann SYMBOLIC)
  target_include_directories(z512_json SYSTEM INTERFACE ${json_include})
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  target_link_libraries(z512_json INTERFACE nlohmann_json::nlohmann_json)
endif()
