# Shared build helpers: one library per source folder, tests per folder.

if(SIGNDESK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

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
endfunction()

# signdesk_tests(NAME LABEL LINKS...): one gtest executable from every test_*.cpp
# of the folder, each test registered with CTest under the label.
function(signdesk_tests name label)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${srcs})
  signdesk_include_folders(${name} PRIVATE tests)
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    SIGNDESK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    SIGNDESK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${label}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;FONTCONFIG_FILE=${PROJECT_SOURCE_DIR}/share/fonts/fonts.conf"
    DISCOVERY_TIMEOUT 60)
endfunction()

# signdesk_bench(NAME SOURCE LINKS...): a Google Benchmark program; a smoke
# test runs it once with a minimal time so `make test` proves it still works.
function(signdesk_bench name source)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  add_executable(${name} ${source})
  signdesk_include_folders(${name} PRIVATE bench tests)
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} benchmark::benchmark)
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
