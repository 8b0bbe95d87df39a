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
# A subsystem library: public headers in <dir>/include, internal headers in
# <dir>/internal (private to the library and its tests).
function(arvonel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} Threads::Threads m)
endfunction()

# arvonel_test(<name> SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s])
# A GoogleTest executable registered with CTest. Tests see the internal
# headers of the subsystem they test.
function(arvonel_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;INTERNAL" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} arvonel_testing GTest::gtest GTest::gtest_main)
  if(ARG_INTERNAL)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/${ARG_INTERNAL})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${labels}"
    ENVIRONMENT "ARVONEL_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()
