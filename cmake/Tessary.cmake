# Project-wide compiler settings and the helpers every CMakeLists uses.

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
                    -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wformat=2)
# GCC 12's flow-based warnings misfire on optimised std::variant, std::string and Asio code
# (uninitialised members of inactive alternatives, impossible overlaps). Unoptimised builds,
# where CI turns warnings into errors, keep them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<CONFIG:Release,RelWithDebInfo>:-Wno-maybe-uninitialized>
                      $<$<CONFIG:Release,RelWithDebInfo>:-Wno-null-dereference>
                      $<$<CONFIG:Release,RelWithDebInfo>:-Wno-restrict>
                      $<$<CONFIG:Release,RelWithDebInfo>:-Wno-free-nonheap-object>)
endif()
if(TESSARY_WERROR)
  add_compile_options(-Werror)
endif()

# Static libraries only name their objects (thin archives), so a build tree holds each object
# once. Sanitized executables are linked at a fixed address: every pointer in their check data
# would otherwise carry a load-time relocation, a third of each test binary's size.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()
# Debug sections are written compressed (sanitizer reports, gdb and addr2line read them).
add_compile_options(-gz)
add_link_options(-gz)
set(tessary_fixed_address $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)

if(TESSARY_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined ${tessary_fixed_address})
  # In the engine, the program and the benchmarks, UBSan's null and alignment checks at every
  # pointer use more than double the size of each object (and of a sanitized tree, past what
  # a CI disk holds); ASan still reports a null dereference there. The libraries that read
  # outside bytes (devices, sockets, files) keep every check.
  set(TESSARY_TEMPLATE_HEAVY_FLAGS -fno-sanitize=null,alignment)
elseif(TESSARY_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread ${tessary_fixed_address})
elseif(NOT TESSARY_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TESSARY_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Test executables built for the ThreadSanitizer pass are collected here.
add_custom_target(threaded_tests)

# tessary_test(<name> SOURCES ... [LIBS ...] [THREADED])
# One GoogleTest executable whose cases become CTest tests. THREADED tests carry the
# "threaded" label and are run again in the ThreadSanitizer build.
function(tessary_test name)
  if(NOT TESSARY_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "THREADED" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(labels unit)
  if(ARG_THREADED)
    set(labels threaded)
    add_dependencies(threaded_tests ${name})
  endif()
  set(environment "")
  if(TESSARY_SANITIZE STREQUAL "address")
    # The sanitizer's record of a thread's dynamic TLS blocks goes stale once a GL test has
    # closed its display, and the leak check at exit then reads through it and crashes its
    # own tracer ("Tracer caught signal 11"), at random, after the test has passed. Without
    # that record the blocks are still found as ordinary heap and leaks are still reported.
    set(environment ENVIRONMENT "ASAN_OPTIONS=intercept_tls_get_addr=0")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${labels}" TIMEOUT 120 ${environment})
endfunction()
