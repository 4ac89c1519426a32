# Embeds the page scripts of bridge/scripts/ into talmo_bridge: each .js becomes a
# generated C++ source holding its bytes, rebuilt whenever the .js changes.

file(GLOB TALMO_BRIDGE_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bridge/scripts/*.js)
set(TALMO_EMBED_SCRIPT ${CMAKE_SOURCE_DIR}/cmake/embed_script.cmake)

foreach(script IN LISTS TALMO_BRIDGE_SCRIPTS)
  get_filename_component(name ${script} NAME_WE)
  set(out ${CMAKE_BINARY_DIR}/generated/bridge/scripts/${name}.js.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${script} -DOUTPUT=${out} -DNAME=${name}
            -P ${TALMO_EMBED_SCRIPT}
    DEPENDS ${script} ${TALMO_EMBED_SCRIPT}
    COMMENT "Embedding page script ${name}.js"
    VERBATIM)
  target_sources(talmo_bridge PRIVATE ${out})
endforeach()
