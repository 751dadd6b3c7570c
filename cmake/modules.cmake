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
#
# Every target reads the standard headers (tests also GoogleTest and GoogleMock) from one
# precompiled header per build, compiled by connector_pch_std and connector_pch_test, instead
# of parsing them again in each of several hundred small files. The owners share every flag
# with the targets that reuse their header (g++ refuses a header built with other options, and
# -Winvalid-pch says so); the fuzz preset's coverage flags differ per target, so it goes without.
option(CONNECTOR_PCH "Compile the common standard and GoogleTest headers once per build" ON)
if(CONNECTOR_FUZZ)
  set(CONNECTOR_PCH OFF)
endif()
# The tests' own code (test files, GoogleTest and the test libraries built on it) compiles without
# optimization in Debug builds: it is most of what a cold build compiles, while the code it tests
# keeps the preset's flags. Everything that reads the GoogleTest precompiled header shares its
# flags, so the option is applied where that header is.
option(CONNECTOR_TEST_CODE_O0 "Compile the tests' own code with -O0 in Debug builds" ON)
function(connector_test_code_options name)
  if(CONNECTOR_TEST_CODE_O0)
    target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O0>)
  endif()
endfunction()

if(CONNECTOR_PCH)
  add_library(connector_pch_std STATIC "${CMAKE_SOURCE_DIR}/cmake/pch/empty.cpp")
  target_precompile_headers(connector_pch_std PRIVATE "${CMAKE_SOURCE_DIR}/cmake/pch/std.hpp")
  if(CONNECTOR_TESTS)
    add_library(connector_pch_test STATIC "${CMAKE_SOURCE_DIR}/cmake/pch/empty.cpp")
    target_link_libraries(connector_pch_test PRIVATE GTest::gmock GTest::gtest)
    connector_test_code_options(connector_pch_test)
    target_precompile_headers(connector_pch_test PRIVATE "${CMAKE_SOURCE_DIR}/cmake/pch/test.hpp")
  endif()
endif()

# connector_use_pch(<target> std|test)
function(connector_use_pch name kind)
  if(CONNECTOR_PCH)
    target_precompile_headers(${name} REUSE_FROM connector_pch_${kind})
  endif()
endfunction()

function(connector_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  if("GTest::gtest" IN_LIST ARG_DEPS)
    connector_use_pch(${name} test)
    connector_test_code_options(${name})
  else()
    connector_use_pch(${name} std)
  endif()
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
  connector_use_pch(${name} test)
  connector_test_code_options(${name})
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
  connector_use_pch(${name} std)
endfunction()

# Fails the configure step when a folder holds a CMakeLists.txt that the top-level module list
# does not name: such a module would silently be neither built nor tested.
function(connector_check_module_list modules)
  file(GLOB_RECURSE list_files RELATIVE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/*/CMakeLists.txt")
  set(unlisted)
  foreach(list_file IN LISTS list_files)
    if(list_file MATCHES "^(build|\\.|third_party)" OR list_file MATCHES "/node_modules/")
      continue()
    endif()
    get_filename_component(module_dir "${list_file}" DIRECTORY)
    if(NOT module_dir IN_LIST modules)
      list(APPEND unlisted "${module_dir}")
    endif()
  endforeach()
  if(unlisted)
    list(JOIN unlisted "\n  " unlisted_lines)
    message(FATAL_ERROR "Module folders missing from connector_modules in the top-level CMakeLists.txt "
                        "(add one line each):\n  ${unlisted_lines}")
  endif()
endfunction()

# Writes, for every compiled target of the listed modules, its folder, its sources and the
# targets it links, as JSON: the input of scripts/check-layering.py.
function(connector_write_module_graph path modules)
  set(entries)
  set(module_items)
  foreach(module_dir IN LISTS modules)
    list(APPEND module_items "\"${module_dir}\"")
    get_property(targets DIRECTORY "${module_dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|SHARED_LIBRARY|OBJECT_LIBRARY)$")
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      get_target_property(links ${target} LINK_LIBRARIES)
      if(NOT links)
        set(links)
      endif()
      set(source_items)
      foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${CMAKE_SOURCE_DIR}/${module_dir}" NORMALIZE)
        list(APPEND source_items "\"${source}\"")
      endforeach()
      set(link_items)
      foreach(link IN LISTS links)
        list(APPEND link_items "\"${link}\"")
      endforeach()
      list(JOIN source_items ", " source_json)
      list(JOIN link_items ", " link_json)
      list(APPEND entries "  \"${target}\": {\"module\": \"${module_dir}\", \"sources\": [${source_json}], \"links\": [${link_json}]}")
    endforeach()
  endforeach()
  list(JOIN entries ",\n" body)
  list(JOIN module_items ", " modules_json)
  file(CONFIGURE OUTPUT "${path}" @ONLY CONTENT
       "{\n\"source_dir\": \"${CMAKE_SOURCE_DIR}\",\n\"modules\": [${modules_json}],\n\"targets\": {\n${body}\n}\n}\n")
endfunction()
