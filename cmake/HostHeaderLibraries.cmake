# The header-only libraries (nlohmann-json, CLI11) for a cross build: their Debian
# packages install them among the host's headers, which a Windows compiler must not see
# whole, so each library's own folder is copied into the build folder.
function(zelmor_host_header_library target header)
  find_path(_dir ${header} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT _dir)
    message(FATAL_ERROR "${header} not found among the host's headers")
  endif()
  string(REGEX REPLACE "/.*" "" _top ${header})
  file(COPY ${_dir}/${_top} DESTINATION ${PROJECT_BINARY_DIR}/host-headers)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} INTERFACE ${PROJECT_BINARY_DIR}/host-headers)
  unset(_dir CACHE)
endfunction()
