# The bridge tests serve the local agent page from the remote test server too.
if(TARGET talmo_e2e_tests)
  target_compile_definitions(talmo_e2e_tests PRIVATE
    TALMO_E2E_PAGES_DIR="${CMAKE_SOURCE_DIR}/tests/e2e/pages")
endif()
