# Unit tests of the channel binding need request origins. Until the URL parser
# lands in base/, link a minimal stand-in into the test binary only.
file(GLOB TALMO_URL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/base/url*.cpp)
if(TARGET talmo_unit_tests AND NOT TALMO_URL_SOURCES)
  target_sources(talmo_unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/url_origin_stub.cpp)
endif()
