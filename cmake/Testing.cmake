# GoogleTest: Debian's prebuilt libgtest-dev for the native builds, so that it is not built again
# in each of their trees; built from Debian's sources with mingw-w64 for the Windows build, whose
# tree is the only one that builds it.
#
# Without it (after `make run` on a fresh machine, which installs only what the programs need)
# the tree builds the programs and has no tests: LODREPACK_TESTS is off, and each configure looks
# again. The test presets fail on a tree without tests rather than pass.
if(CMAKE_CROSSCOMPILING)
  set(LODREPACK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  if(EXISTS ${LODREPACK_GTEST_SOURCE}/CMakeLists.txt)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(${LODREPACK_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL
                     SYSTEM)
    # GoogleTest keeps its own flags, and its warnings stay warnings.
    set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
    set(LODREPACK_TESTS ON)
  else()
    set(LODREPACK_TESTS OFF)
  endif()
else()
  find_package(GTest)
  set(LODREPACK_TESTS ${GTest_FOUND})
endif()
if(NOT LODREPACK_TESTS)
  message(STATUS "No GoogleTest here: the programs build without their tests "
                 "(make deps installs it)")
  return()
endif()
include(GoogleTest)

# Test code is compiled for the compiler's sake, not its own speed. The code under test keeps the
# build's optimisation, while on the native builds a test program's own files take -O1 (the
# mingw-w64 build of a test program so made spins for good under wine in a test that passes
# natively, and is left at the build's). GoogleTest's header is compiled once for the tree, by
# lodrepack_gtest_header (tests/), whose flags every test program shares.
function(lodrepack_test_flags target)
  if(NOT CMAKE_CROSSCOMPILING)
    target_compile_options(${target} PRIVATE -O1)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 takes strings copied into tables of cases for copies out of bounds (a known false
    # positive of its array-bounds and string-overflow passes).
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
  endif()
endfunction()

# lodrepack_test_code(TARGET [OWN_HEADER]): a test program's flags and GoogleTest's header.
# OWN_HEADER for a program whose flags differ from the others' (Qt's want position-independent
# code), which parses the header itself.
function(lodrepack_test_code target)
  cmake_parse_arguments(ARG "OWN_HEADER" "" "" ${ARGN})
  lodrepack_test_flags(${target})
  if(NOT ARG_OWN_HEADER)
    target_precompile_headers(${target} REUSE_FROM lodrepack_gtest_header)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
endfunction()

# lodrepack_add_gtest(NAME SOURCES... [LIBS libs...])
# On Linux each test case is its own ctest test; under wine each program is one ctest test,
# since starting wine for every case would cost more than the tests.
function(lodrepack_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  lodrepack_test_code(${name})
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30)
  endif()
endfunction()
