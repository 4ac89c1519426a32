# The end-to-end test host serves the fallback page plus local test pages.
if(TARGET talmo-testhost)
  file(GLOB TALMO_E2E_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/pages/*)
  set(stage ${CMAKE_BINARY_DIR}/e2e-dist)
  add_custom_command(
    OUTPUT ${stage}.stamp
    COMMAND ${CMAKE_COMMAND} -E remove_directory ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/dummy-dist ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/tests/e2e/pages ${stage}
    COMMAND ${CMAKE_COMMAND} -E touch ${stage}.stamp
    DEPENDS ${TALMO_FRONTEND_FILES} ${TALMO_E2E_PAGES})
  talmo_add_assets(talmo_assets_e2e ${TALMO_TEST_SERVICE_ORIGIN} ${stage} ${stage}.stamp)
  target_link_libraries(talmo-testhost PRIVATE talmo_assets_e2e)
endif()
