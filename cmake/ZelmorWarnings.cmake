# Every target of the project links zelmor_warnings, so the warning set lives here only.
add_library(zelmor_warnings INTERFACE)
target_compile_options(zelmor_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference
  -Wimplicit-fallthrough)
if(ZELMOR_WERROR)
  target_compile_options(zelmor_warnings INTERFACE -Werror)
endif()
