# The installed package, consumed the way a host would (run_consumer.sh).
add_test(NAME package_consumer
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_consumer.sh ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/consumer
          ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR})
set_tests_properties(package_consumer PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${KRASIO_WINE_ENV}" TIMEOUT 600)

# The install and consumer commands of docs/packaging.md, pasted into a fresh clone.
add_test(NAME package_readme_commands
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/readme_commands.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/readme-clone)
set_tests_properties(package_readme_commands PROPERTIES TIMEOUT 1200)

# A library-only build needs neither GoogleTest nor Wine, and installs.
add_test(NAME package_library_only
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/library_only.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/library-only)
set_tests_properties(package_library_only PROPERTIES TIMEOUT 1200 PASS_REGULAR_EXPRESSION "[1-9][0-9]* passed, 0 failed")
