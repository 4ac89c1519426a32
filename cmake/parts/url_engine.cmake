# The URL engine cross-check reads the shared URL conformance data.
if(TARGET talmo_e2e_tests)
  target_compile_definitions(talmo_e2e_tests PRIVATE
    TALMO_SHARED_TESTDATA="${CMAKE_SOURCE_DIR}/../shared/testdata")
endif()
