# The allocator the two programs run with. Reading capture dates makes and drops a few
# hundred small objects per photo inside exiv2, on several threads at once; the C
# library's allocator spent about a quarter of such a run's CPU on them, mimalloc a
# fraction of that. Linked ahead of the C library, its malloc and free serve every
# library the program loads. Sanitized builds keep the sanitizer's own allocator, and
# Windows builds the C runtime's heap.
option(ZELMOR_MIMALLOC "Run the programs on mimalloc in place of the C library's allocator" ON)

add_library(zelmor_allocator INTERFACE)
if(ZELMOR_MIMALLOC AND NOT WIN32 AND NOT ZELMOR_SANITIZE AND NOT ZELMOR_FUZZ
   AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  find_package(mimalloc 2.0 REQUIRED)
  # No symbol of it is named by the program, so the linker must keep it even where it
  # drops libraries not needed.
  target_link_libraries(zelmor_allocator INTERFACE "-Wl,--push-state,--no-as-needed" mimalloc "-Wl,--pop-state")
endif()
