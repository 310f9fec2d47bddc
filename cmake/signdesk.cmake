# Shared build helpers: one library per source folder, tests per folder.

if(SIGNDESK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(SIGNDESK_WERROR)
  add_compile_options(-Werror)
endif()

# Precompiled headers: what nearly every file of a layer includes and costs the
# most to parse. The libraries and programs reuse the one of sd_base (the JSON
# library, Qt's core types, the standard containers: all of it theirs through
# sd_base); the tests and benchmarks reuse the one of sd_test_support, which
# adds GoogleTest and Qt's image types.
set(SIGNDESK_PCH
  <nlohmann/json.hpp> <QByteArray> <QDateTime> <QString> <QStringList>
  <algorithm> <cstdint> <functional> <map> <memory> <mutex> <optional> <string> <string_view> <vector>)
set(SIGNDESK_TEST_PCH ${SIGNDESK_PCH} <gtest/gtest.h> <gmock/gmock.h> <QImage>)

# signdesk_include_folders(TARGET PUBLIC|PRIVATE FOLDER...): lets TARGET include
# the headers of the given repository folders by their path from the top, and
# nothing else of the tree.
function(signdesk_include_folders target scope)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  foreach(rel ${ARGN})
    get_filename_component(parent ${root}/${rel} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${rel} ${root}/${rel} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# signdesk_library(NAME [LINKS public...] [PRIVATE_LINKS ...]): every .cpp of
# the folder (not recursing) becomes one static library. Its headers are
# included by their path from the repository top ("program/model/led_program.h"),
# but only by targets that link it: each library publishes an include root of
# its own in the build tree that holds just its folder (a symbolic link), so a
# layer cannot include what it does not link.
function(signdesk_library name)
  cmake_parse_arguments(ARG "" "" "LINKS;PRIVATE_LINKS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${srcs})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  signdesk_include_folders(${name} PUBLIC ${rel})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
  if(name STREQUAL "sd_base")
    target_precompile_headers(${name} PRIVATE ${SIGNDESK_PCH})
  else()
    target_precompile_headers(${name} REUSE_FROM sd_base)
  endif()
endfunction()

# signdesk_tests(NAME LABEL LINKS...): one gtest executable from every .cpp of
# the folder on the shared test main (tests/support), each test registered
# with CTest under the label that says what it is: unit (in-process, quick),
# integration (other processes, sockets, pseudo-terminals) or gui (windows).
function(signdesk_tests name label)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  if(NOT label MATCHES "^(unit|integration|gui)$")
    message(FATAL_ERROR "signdesk_tests(${name}): label '${label}' is not unit, integration or gui")
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${srcs})
  signdesk_include_folders(${name} PRIVATE tests)
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} sd_test_main)
  target_precompile_headers(${name} REUSE_FROM sd_test_support)
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${label}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;FONTCONFIG_FILE=${PROJECT_SOURCE_DIR}/share/fonts/fonts.conf"
    DISCOVERY_TIMEOUT 60)
endfunction()

# signdesk_qtest(NAME SOURCE LINKS...): a Qt Test program for windows (its
# own QTEST_MAIN, widgets), registered under the label gui. The sanitizer
# build runs the headless tests only and leaves these out.
function(signdesk_qtest name source)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  if(SIGNDESK_SANITIZE)
    return()
  endif()
  add_executable(${name} ${source})
  signdesk_include_folders(${name} PRIVATE tests)
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} sd_test_support Qt6::Widgets Qt6::Test)
  add_test(NAME gui.${name} COMMAND ${name})
  set_tests_properties(gui.${name} PROPERTIES LABELS gui TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;FONTCONFIG_FILE=${PROJECT_SOURCE_DIR}/share/fonts/fonts.conf")
endfunction()

# signdesk_bench(NAME SOURCE LINKS...): a Google Benchmark program; a smoke
# test runs it once with a minimal time so `make test` proves it still works.
function(signdesk_bench name source)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  add_executable(${name} ${source})
  signdesk_include_folders(${name} PRIVATE bench tests)
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} sd_test_support benchmark::benchmark)
  target_precompile_headers(${name} REUSE_FROM sd_test_support)
  add_test(NAME smoke.${name} COMMAND ${name} --benchmark_min_time=0.001 --smoke)
  set_tests_properties(smoke.${name} PROPERTIES LABELS smoke TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;FONTCONFIG_FILE=${PROJECT_SOURCE_DIR}/share/fonts/fonts.conf")
endfunction()

# signdesk_fuzz(NAME SOURCE LINKS...): a libFuzzer target (clang sanitizer
# build only) with a short smoke run over its seed folder fuzz/corpus/NAME.
function(signdesk_fuzz name source)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  set(work ${PROJECT_BINARY_DIR}/fuzz-work/${name})
  add_test(NAME smoke.${name}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            sh -c "mkdir -p '${work}' && exec '$<TARGET_FILE:${name}>' -max_total_time=4 -rss_limit_mb=2048 -timeout=10 '${work}' '${corpus}'")
  set_tests_properties(smoke.${name} PROPERTIES LABELS smoke TIMEOUT 120)
endfunction()
