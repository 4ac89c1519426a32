# libFuzzer targets (fuzz/*_fuzz.cpp): every parser that reads what a page or
# a configuration file hands the shell. Built only with -DTALMO_FUZZ=ON and
# clang, in a build directory of their own, since the core library is then
# instrumented for coverage and compiled with ASan + UBSan.
option(TALMO_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)

if(TALMO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TALMO_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  set(TALMO_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  foreach(layer IN LISTS TALMO_LAYERS)
    get_target_property(kind ${layer} TYPE)
    if(NOT kind STREQUAL "INTERFACE_LIBRARY")
      target_compile_options(${layer} PRIVATE -fsanitize=fuzzer-no-link ${TALMO_FUZZ_SANITIZERS})
    endif()
  endforeach()

  file(GLOB TALMO_FUZZERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  add_custom_target(talmo_fuzzers)
  foreach(source IN LISTS TALMO_FUZZERS)
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${TALMO_FUZZ_SANITIZERS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer ${TALMO_FUZZ_SANITIZERS})
    # The asset table of the build lets the lookup fuzzer walk real entries.
    target_link_libraries(${name} PRIVATE talmo_core talmo_assets)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(talmo_fuzzers ${name})
  endforeach()
endif()

# The unit tests replay every corpus file (seeds and kept reproducers) through
# the same harnesses, renamed so that they link side by side; so a fixed crash
# stays fixed in every test run, sanitizer builds included.
if(TARGET talmo_unit_tests)
  file(GLOB TALMO_FUZZ_HARNESSES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(source IN LISTS TALMO_FUZZ_HARNESSES)
    get_filename_component(name ${source} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name ${name})
    target_sources(talmo_unit_tests PRIVATE ${source})
    set_source_files_properties(${source} TARGET_DIRECTORY talmo_unit_tests
      PROPERTIES COMPILE_DEFINITIONS LLVMFuzzerTestOneInput=talmo_fuzz_${name})
  endforeach()
  target_link_libraries(talmo_unit_tests PRIVATE talmo_assets_test)
  target_compile_definitions(talmo_unit_tests PRIVATE
    TALMO_FUZZ_CORPUS_DIR="${CMAKE_SOURCE_DIR}/fuzz/corpus")
endif()
