# Helpers that keep each module's CMakeLists.txt to a few lines.
#
# connector_library(<target> SOURCES <files...> [DEPS <targets...>])
#   A static library; includes are rooted at the repository top ("tools/runtime/error.hpp").
# connector_fuzzer(<target> SOURCES <files...> [DEPS <targets...>])
#   A libFuzzer executable, only in the fuzz preset (fuzz/CMakeLists.txt).
# connector_test(<target> SOURCES <files...> [DEPS <targets...>] [LABELS <labels...>])
#   A GoogleTest executable registered with CTest. Tests that need a real service carry the
#   label of that service (clickhouse, rabbitmq) or e2e for the built binary.
# connector_test_library(<target> SOURCES <files...> [DEPS <targets...>] [GTEST])
#   Support code for tests (and benchmarks): built only when tests or benchmarks are; with
#   GTEST it links GoogleTest and is built only with the tests.
function(connector_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  if(CONNECTOR_FUZZ)
    target_compile_options(${name} PRIVATE ${CONNECTOR_FUZZ_COVERAGE})
  endif()
endfunction()

function(connector_test_library name)
  cmake_parse_arguments(ARG "GTEST" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_GTEST)
    if(NOT CONNECTOR_TESTS)
      return()
    endif()
    list(APPEND ARG_DEPS GTest::gmock GTest::gtest)
  elseif(NOT CONNECTOR_TESTS AND NOT CONNECTOR_BENCH)
    return()
  endif()
  connector_library(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS})
endfunction()

function(connector_test name)
  if(NOT CONNECTOR_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  # Every test case runs as its own process and ctest runs two at a time; cases against the one
  # shared ClickHouse create and drop the same tables, so they take turns. Cases against the
  # broker take turns too: some of them make it unreachable for a while.
  set(locks)
  if("clickhouse" IN_LIST ARG_LABELS)
    list(APPEND locks clickhouse)
  endif()
  if("rabbitmq" IN_LIST ARG_LABELS)
    list(APPEND locks rabbitmq)
  endif()
  set(lock_props)
  if(locks)
    list(GET locks 0 lock)  # gtest_discover_tests flattens list values: one lock per test
    list(APPEND lock_props RESOURCE_LOCK ${lock})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${ARG_LABELS}" ${lock_props} ENVIRONMENT "CONNECTOR_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
               ENVIRONMENT_MODIFICATION "CONNECTOR_BINARY_DIR=set:${CMAKE_BINARY_DIR}")
endfunction()

function(connector_bench name)
  if(NOT CONNECTOR_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark Threads::Threads)
endfunction()
