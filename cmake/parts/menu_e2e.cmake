# The test host's menu operations inspect the rendered GTK widgets.
if(TARGET talmo-testhost)
  target_link_libraries(talmo-testhost PRIVATE PkgConfig::GTK)
endif()
