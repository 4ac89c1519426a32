# Compiled-in front-end files: a host generator turns dummy-dist/ into a C++
# source defining talmo::compiled_assets() for one service origin.

find_package(OpenSSL REQUIRED)

add_executable(asset_gen tools/asset_gen.cpp)
target_link_libraries(asset_gen PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)


file(GLOB_RECURSE TALMO_FRONTEND_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/dummy-dist/*)

# talmo_add_assets(<target> <origin> [<dir> <files>...]): an object library
# holding the asset table built from <dir> (dummy-dist/ by default) with
# <origin> written into the pages; <files> are what the table depends on.
function(talmo_add_assets target origin)
  set(dir ${CMAKE_SOURCE_DIR}/dummy-dist)
  set(files ${TALMO_FRONTEND_FILES})
  if(ARGC GREATER 2)
    set(dir ${ARGV2})
    list(SUBLIST ARGV 3 -1 files)
  endif()
  set(source ${CMAKE_BINARY_DIR}/generated/${target}.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND asset_gen ${dir} ${source} ${origin}
    DEPENDS asset_gen ${files}
    COMMENT "Embedding front-end files for ${origin}"
    VERBATIM)
  # Objects, not an archive: the table is linked in whatever the link order.
  add_library(${target} OBJECT ${source})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

talmo_add_assets(talmo_assets ${TALMO_SERVICE_ORIGIN})
target_link_libraries(talmo PRIVATE talmo_assets)

if(TARGET talmo_unit_tests)
  talmo_add_assets(talmo_assets_test ${TALMO_TEST_SERVICE_ORIGIN})
  # libcrypto recomputes the build's CSP hashes in the tests.
  target_link_libraries(talmo_unit_tests PRIVATE talmo_assets_test OpenSSL::Crypto)
  target_compile_definitions(talmo_unit_tests PRIVATE
    TALMO_TEST_SERVICE_ORIGIN="${TALMO_TEST_SERVICE_ORIGIN}")
endif()

# The micro-benchmarks serve the production page; their target is made by a
# later part, so link once every part has been read.
function(talmo_link_assets_into_benches)
  if(TARGET talmo_micro_bench)
    target_link_libraries(talmo_micro_bench PRIVATE talmo_assets)
  endif()
endfunction()
cmake_language(DEFER CALL talmo_link_assets_into_benches)
