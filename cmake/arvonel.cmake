# Project-wide compiler settings and helpers for subsystem libraries and tests.

# -O2 everywhere, SSE4.1 baseline, and no contraction of a*b+c into fused
# multiply-adds: the FFT's error bounds assume every product is rounded.
set(ARVONEL_COMMON_FLAGS -O2 -msse4.1 -ffp-contract=off -fno-fast-math
    -Wall -Wextra -Wno-unused-parameter)
set(CMAKE_CXX_FLAGS_RELEASE "-DNDEBUG")
set(CMAKE_CXX_FLAGS_DEBUG "-g")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-g -DNDEBUG")
add_compile_options(${ARVONEL_COMMON_FLAGS})

if(ARVONEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# arvonel_library(<name> SOURCES ... [DEPENDS ...])
# A subsystem library: public headers in <dir>/include/<name>/, internal
# headers in <dir>/internal/. Internal headers are included as
# <name>/internal/x.h through a private include folder that holds only this
# library's internals, so a source that reaches into another subsystem's
# internals fails to build, and two subsystems may both have a "points.h".
function(arvonel_private_include_dir name out)
  set(${out} ${CMAKE_BINARY_DIR}/private_include/${name} PARENT_SCOPE)
endfunction()

function(arvonel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/internal)
    arvonel_private_include_dir(${name} dir)
    file(MAKE_DIRECTORY ${dir}/${name})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/internal ${dir}/${name}/internal SYMBOLIC)
    target_include_directories(${name} PRIVATE ${dir})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} Threads::Threads m)
endfunction()

# arvonel_internals(<target> <library>...)
# Lets a test, probe or benchmark include the internal headers of the named
# libraries, as <library>/internal/x.h.
function(arvonel_internals target)
  foreach(lib IN LISTS ARGN)
    arvonel_private_include_dir(${lib} dir)
    target_include_directories(${target} PRIVATE ${dir})
  endforeach()
endfunction()

# arvonel_test(<name> SOURCES ... LIBS ... [INTERNAL lib...] [LABELS ...])
# A GoogleTest executable registered with CTest. INTERNAL names the libraries
# whose internal headers the test may include. Timeouts live in the test
# presets (CMakePresets.json) and nowhere else.
function(arvonel_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;INTERNAL" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} arvonel_testing GTest::gtest GTest::gtest_main)
  if(ARG_INTERNAL)
    arvonel_internals(${name} ${ARG_INTERNAL})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}")
endfunction()
