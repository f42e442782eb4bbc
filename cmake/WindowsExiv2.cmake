# exiv2 for the Windows build: cross-built with mingw-w64 from Debian's own source packages
# of exiv2 and expat (`apt-get source`, from the host's deb-src entries, which
# scripts/setup.sh adds where apt has none), with Debian's mingw-w64 zlib, as static
# libraries linked into the programs.
#
# Its build is kept outside the build folder, in $XDG_CACHE_HOME/zelmor (by default
# ~/.cache/zelmor), in a folder named after the source versions, the compiler and the
# options below: a new build folder, or the next test command, finds it there and builds
# nothing, and a new Debian revision of any of them (a security fix) is built afresh.
#
# Only the library is built, with what the capture-date reader uses: EXIF, XMP (a video's
# date, and what exiv2 converts into it), PNG (zlib), ISO BMFF (HEIF, AVIF, CR3) and the
# video formats; no command, samples, tests, documentation, translations or network I/O.
#
# Defines the target zelmor_exiv2: exiv2 with what it links.

include(ExternalProject)

# The version of the source package that `apt-get source PACKAGE` takes, from the package
# lists alone: nothing is downloaded.
function(zelmor_source_package_version package out)
  set(empty ${CMAKE_BINARY_DIR}/CMakeFiles/zelmor-source-versions)
  file(MAKE_DIRECTORY ${empty})
  execute_process(COMMAND apt-get source --print-uris -qq ${package}
    WORKING_DIRECTORY ${empty}
    OUTPUT_VARIABLE uris ERROR_VARIABLE errors RESULT_VARIABLE status)
  # 'URI/pool/main/e/exiv2/exiv2_0.27.6-1.dsc' exiv2_0.27.6-1.dsc 2242 SHA256:... (URI: the deb-src entry's)
  if(NOT status EQUAL 0 OR NOT uris MATCHES " ${package}_([^ ]+)\\.dsc ")
    message(FATAL_ERROR "The Windows build cross-compiles ${package} from Debian's source package, "
      "but apt knows none: ./scripts/setup.sh adds the deb-src entry it needs. ${errors}")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

function(zelmor_installed_version package out)
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${package}
    OUTPUT_VARIABLE version RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR version STREQUAL "")
    message(FATAL_ERROR "The Windows build links ${package}, which is not installed: run ./scripts/setup.sh")
  endif()
  set(${out} ${version} PARENT_SCOPE)
endfunction()

zelmor_source_package_version(exiv2 zelmor_exiv2_version)
zelmor_source_package_version(expat zelmor_expat_version)
zelmor_installed_version(libz-mingw-w64-dev zelmor_zlib_version)

set(zelmor_mingw_root /usr/x86_64-w64-mingw32)
set(zelmor_zlib_library ${zelmor_mingw_root}/lib/libz.a)

set(zelmor_expat_options
  -DCMAKE_BUILD_TYPE=Release
  -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF
  -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF)
set(zelmor_exiv2_options
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
  -DEXIV2_ENABLE_XMP=ON -DEXIV2_ENABLE_PNG=ON -DEXIV2_ENABLE_BMFF=ON -DEXIV2_ENABLE_VIDEO=ON
  -DEXIV2_ENABLE_NLS=OFF -DEXIV2_ENABLE_WEBREADY=OFF -DEXIV2_ENABLE_CURL=OFF -DEXIV2_ENABLE_SSH=OFF
  -DEXIV2_ENABLE_PRINTUCS2=OFF -DEXIV2_ENABLE_LENSDATA=ON -DEXIV2_ENABLE_DYNAMIC_RUNTIME=OFF
  -DEXIV2_BUILD_SAMPLES=OFF -DEXIV2_BUILD_EXIV2_COMMAND=OFF -DEXIV2_BUILD_UNIT_TESTS=OFF
  -DEXIV2_BUILD_DOC=OFF -DEXIV2_BUILD_FUZZ_TESTS=OFF -DEXIV2_TEAM_WARNINGS_AS_ERRORS=OFF
  # It still uses std::auto_ptr; Debian's build silences the same warnings.
  -DCMAKE_CXX_FLAGS=-Wno-deprecated-declarations)

# The folder of this very build: what goes into it, named.
string(SHA256 zelmor_exiv2_recipe "${CMAKE_CXX_COMPILER};${CMAKE_CXX_COMPILER_VERSION};${zelmor_expat_options};${zelmor_exiv2_options}")
string(SUBSTRING ${zelmor_exiv2_recipe} 0 12 zelmor_exiv2_recipe)
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(zelmor_cache $ENV{XDG_CACHE_HOME}/zelmor)
else()
  set(zelmor_cache $ENV{HOME}/.cache/zelmor)
endif()
set(zelmor_exiv2_dir
  "${zelmor_cache}/mingw-w64-x86_64/exiv2-${zelmor_exiv2_version}_expat-${zelmor_expat_version}_zlib-${zelmor_zlib_version}_${zelmor_exiv2_recipe}")
set(zelmor_exiv2_prefix ${zelmor_exiv2_dir}/prefix)
# Written last, once both libraries are installed: a folder without it is built again.
set(zelmor_exiv2_complete ${zelmor_exiv2_dir}/complete)
set(zelmor_exiv2_libraries
  ${zelmor_exiv2_prefix}/lib/libexiv2.a ${zelmor_exiv2_prefix}/lib/libexiv2-xmp.a
  ${zelmor_exiv2_prefix}/lib/libexpat.a)

add_library(zelmor_exiv2 INTERFACE)
file(MAKE_DIRECTORY ${zelmor_exiv2_prefix}/include)
target_include_directories(zelmor_exiv2 SYSTEM INTERFACE ${zelmor_exiv2_prefix}/include)
target_link_libraries(zelmor_exiv2 INTERFACE ${zelmor_exiv2_libraries} ${zelmor_zlib_library} psapi ws2_32 shell32)
target_compile_definitions(zelmor_exiv2 INTERFACE exiv2lib_STATIC WIN32_LEAN_AND_MEAN)

if(EXISTS ${zelmor_exiv2_complete})
  message(STATUS "exiv2 ${zelmor_exiv2_version} for Windows: built already in ${zelmor_exiv2_dir}")
else()
  message(STATUS "exiv2 ${zelmor_exiv2_version} for Windows: to be built in ${zelmor_exiv2_dir}")
  # Taken by apt (which checks them against the signed package lists) and unpacked with
  # Debian's patches applied, into a folder of a fixed name.
  function(zelmor_debian_source package version into out)
    set(${out}
      ${CMAKE_COMMAND} -E make_directory ${zelmor_exiv2_dir}/download
      COMMAND ${CMAKE_COMMAND} -E chdir ${zelmor_exiv2_dir}/download
        apt-get source --download-only -qq ${package}=${version}
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${into}
      COMMAND ${CMAKE_COMMAND} -E chdir ${zelmor_exiv2_dir}/download
        dpkg-source --no-copy -x ${package}_${version}.dsc ${into}
      PARENT_SCOPE)
  endfunction()
  zelmor_debian_source(expat ${zelmor_expat_version} ${zelmor_exiv2_dir}/expat-source expat_download)
  zelmor_debian_source(exiv2 ${zelmor_exiv2_version} ${zelmor_exiv2_dir}/exiv2-source exiv2_download)
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_INSTALL_PREFIX=${zelmor_exiv2_prefix} -DCMAKE_INSTALL_LIBDIR=lib)
  ExternalProject_Add(zelmor_expat_build
    PREFIX ${zelmor_exiv2_dir}/expat
    SOURCE_DIR ${zelmor_exiv2_dir}/expat-source
    SOURCE_SUBDIR expat
    DOWNLOAD_COMMAND ${expat_download}
    # Debian's security fixes test `XML_DTD == 1`, as its own (autotools) build defines it;
    # the CMake build of that source defines it empty.
    PATCH_COMMAND sed -i "s/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/" <SOURCE_DIR>/expat/expat_config.h.cmake
    CMAKE_ARGS ${toolchain} ${zelmor_expat_options}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j 2
    USES_TERMINAL_BUILD ON
    BUILD_BYPRODUCTS ${zelmor_exiv2_dir}/expat-source/expat/COPYING ${zelmor_exiv2_dir}/expat-source/debian/copyright)
  ExternalProject_Add(zelmor_exiv2_build
    DEPENDS zelmor_expat_build
    PREFIX ${zelmor_exiv2_dir}/exiv2
    SOURCE_DIR ${zelmor_exiv2_dir}/exiv2-source
    DOWNLOAD_COMMAND ${exiv2_download}
    CMAKE_ARGS ${toolchain} ${zelmor_exiv2_options}
      -DEXPAT_INCLUDE_DIR=${zelmor_exiv2_prefix}/include -DEXPAT_LIBRARY=${zelmor_exiv2_prefix}/lib/libexpat.a
      -DZLIB_INCLUDE_DIR=${zelmor_mingw_root}/include -DZLIB_LIBRARY=${zelmor_zlib_library}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j 2
    USES_TERMINAL_BUILD ON
    BUILD_BYPRODUCTS ${zelmor_exiv2_libraries}
      ${zelmor_exiv2_dir}/exiv2-source/COPYING ${zelmor_exiv2_dir}/exiv2-source/debian/copyright)
  ExternalProject_Add_Step(zelmor_exiv2_build complete
    COMMAND ${CMAKE_COMMAND} -E touch ${zelmor_exiv2_complete}
    DEPENDEES install
    BYPRODUCTS ${zelmor_exiv2_complete})
  add_dependencies(zelmor_exiv2 zelmor_exiv2_build)
endif()

# The sources as Debian patched them, where the Windows release takes their licenses from.
set(ZELMOR_EXIV2_SOURCE ${zelmor_exiv2_dir}/exiv2-source CACHE INTERNAL "")
set(ZELMOR_EXPAT_SOURCE ${zelmor_exiv2_dir}/expat-source CACHE INTERNAL "")
