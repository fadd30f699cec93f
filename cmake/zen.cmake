# Helpers that keep every folder's CMakeLists short: a library is whatever
# sources its folder holds, a test program whatever tests its folder holds.
include_guard(GLOBAL)

# zen_library(<name> [DEPS <targets...>])
# Sources: every .cpp/.c under <folder>/src; public headers under <folder>/include.
function(zen_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                               PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} zen_warnings)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# zen_test(<name> [THREADS] [LIBS <targets...>] [SOURCES <files...>])
# A GoogleTest program from every .cpp in the current folder (or the given
# sources), registered with CTest test by test, each test labelled with the
# program's name (ctest -L <name> runs one program's tests). THREADS marks a
# program whose code under test runs threads of its own: its tests get the
# label "threads" too, and the target threads_tests builds every such
# program (the ThreadSanitizer stage of scripts/test runs just these).
function(zen_test name)
  cmake_parse_arguments(ARG "THREADS" "" "LIBS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main zen_warnings)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=offscreen" LABELS ${name})
  if(ARG_THREADS)
    if(NOT TARGET threads_tests)
      add_custom_target(threads_tests)
    endif()
    add_dependencies(threads_tests ${name})
    # The discovery passes its properties on as one flat list, which cannot
    # hold a second label; this file, which CTest reads after the discovered
    # tests, adds it to each of them.
    set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_threads_label.cmake)
    file(WRITE ${label_file}
         "foreach(test IN LISTS ${name}_TESTS)\n"
         "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${name};threads\")\n"
         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
  endif()
endfunction()

# zen_bench(<name> SOURCES <files...> [LIBS <targets...>])
function(zen_bench name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main zen_warnings)
endfunction()
