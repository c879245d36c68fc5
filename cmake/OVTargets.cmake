# Helpers shared by every CMakeLists of the project.

set(OV_CORE_PARTS "" CACHE INTERNAL "")

# ov_core_folder(<target> <folder> LIBS ...): the sources of one folder of
# OVCore as an object library. Folders without sources yet are skipped.
function(ov_core_folder target folder)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_library(${target} OBJECT ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${A_LIBS})
  set(OV_CORE_PARTS ${OV_CORE_PARTS} ${target} CACHE INTERNAL "")
endfunction()

# ov_core_library(<target>): the static library made of every folder above.
function(ov_core_library target)
  if(NOT OV_CORE_PARTS)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE OVKernel)
    return()
  endif()
  add_library(${target} STATIC)
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC OVKernel)
  foreach(part IN LISTS OV_CORE_PARTS)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${part}>)
    target_link_libraries(${target} PUBLIC ${part})
  endforeach()
endfunction()

# ov_add_test_suite(<name> SOURCES ... LIBS ... [ENV ...])
# One GoogleTest executable; every TEST becomes its own CTest test.
function(ov_add_test_suite name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    OV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" OV_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    OV_BIN_DIR="${OV_BIN_DIR}" OV_PLUGIN_DIR="${OV_PLUGIN_DIR}")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "LC_ALL=C;${A_ENV}")
endfunction()

# ov_add_fuzzer(<name> SOURCES ... LIBS ... [SECONDS n])
# A libFuzzer target (sanitizer build with clang only) and a smoke run of it
# over its seed corpus, the folder corpus/<name> beside its CMakeLists.txt.
function(ov_add_fuzzer name)
  if(NOT OV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT A_SECONDS)
    set(A_SECONDS 10)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  file(MAKE_DIRECTORY ${corpus})
  set(work ${CMAKE_BINARY_DIR}/fuzz-work/${name})
  file(MAKE_DIRECTORY ${work})
  add_test(NAME fuzz.${name}
    COMMAND ${name} -max_total_time=${A_SECONDS} -rss_limit_mb=2048 -timeout=10
            -print_final_stats=1 ${work} ${corpus}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz ENVIRONMENT "LC_ALL=C")
endfunction()

# ov_add_benchmark(<name> SOURCES ... LIBS ...): a Google Benchmark program.
function(ov_add_benchmark name)
  if(NOT OV_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
endfunction()

# ov_add_plugin(<name> SOURCES ... LIBS ...): a plug-in library loaded with
# dlopen from the program's Plugins folder. It links only the kernel.
function(ov_add_plugin name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${OV_PLUGIN_DIR}
    BUILD_RPATH "$ORIGIN/..;$ORIGIN" INSTALL_RPATH "$ORIGIN/..;$ORIGIN")
  target_compile_options(${name} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE OVKernel ${A_LIBS})
  set_property(GLOBAL APPEND PROPERTY OV_PLUGIN_TARGETS ${name})
endfunction()
