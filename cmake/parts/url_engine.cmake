# The URL engine cross-check reads the URL conformance data kept in the tests.
if(TARGET talmo_e2e_tests)
  target_compile_definitions(talmo_e2e_tests PRIVATE
    TALMO_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
endif()
