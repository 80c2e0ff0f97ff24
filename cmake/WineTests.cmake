# Tests that run under Wine share one private prefix inside the build tree.
# A CTest fixture creates it and registers the simulated driver before the
# first such test and ends the prefix's wineserver after the last one.
include(GoogleTest)
find_package(Python3 COMPONENTS Interpreter REQUIRED)

set(KRASIO_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix)
set(KRASIO_WINE_ENV "WINEPREFIX=${KRASIO_WINEPREFIX};WINEDEBUG=-all")

function(krasio_add_wine_fixture)
  add_test(NAME wine_prefix_setup
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/wine-prefix.sh setup ${KRASIO_WINEPREFIX} $<TARGET_FILE:krasio_sim>
            $<TARGET_FILE:wine_keepalive>)
  set_tests_properties(wine_prefix_setup PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  add_test(NAME wine_prefix_cleanup
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/wine-prefix.sh stop ${KRASIO_WINEPREFIX})
  set_tests_properties(wine_prefix_cleanup PROPERTIES FIXTURES_CLEANUP wine)
endfunction()

# krasio_run_to_end(<target> GTEST | CLOSING <regex>)
# Tests that run <target> pass only when it ran to its end: status 0 and its
# closing line printed (GoogleTest's summary, or a line matching <regex>). A
# Wine program whose server went away mid-run ends with status 0 wherever it
# was; the status alone proves nothing. All-skipped GoogleTest runs report 77.
function(krasio_run_to_end target)
  cmake_parse_arguments(ARG "GTEST" "CLOSING" "" ${ARGN})
  if(ARG_GTEST)
    set(mode --gtest)
  else()
    set(mode --closing "${ARG_CLOSING}")
  endif()
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
    "${Python3_EXECUTABLE};${PROJECT_SOURCE_DIR}/tests/support/run_to_end.py;${mode};--;${CMAKE_CROSSCOMPILING_EMULATOR}")
endfunction()

# krasio_wine_test(<target> SOURCES <files...> [LIBS <libs...>])
# Builds a GoogleTest program and registers each of its tests with CTest,
# one process per test, inside the shared prefix.
function(krasio_wine_test target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} krasio_test_support GTest::gtest_main GTest::gmock)
  krasio_run_to_end(${target} GTEST)
  gtest_add_tests(TARGET ${target} SOURCES ${ARG_SOURCES} TEST_PREFIX "${target}." TEST_LIST found)
  set_tests_properties(${found} PROPERTIES
    SKIP_RETURN_CODE 77
    FIXTURES_REQUIRED wine
    ENVIRONMENT "${KRASIO_WINE_ENV}"
    TIMEOUT 120)
endfunction()
