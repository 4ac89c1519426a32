# The test host's menu operations read the menu bar that GTK really shows.
if(TARGET talmo-testhost)
  target_link_libraries(talmo-testhost PRIVATE PkgConfig::GTK)
endif()
