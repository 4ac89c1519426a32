# Build-time settings compiled into the application: the https origin of the
# service it fronts and the public key that verifies downloaded updates.

set(TALMO_SERVICE_ORIGIN "https://app.talmo.com" CACHE STRING
  "https origin of the online service: https:// followed by a host name (and a port, for a local service)")
set(TALMO_UPDATER_PUBKEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTRDQTg1Q0QxOEE2QUI1OApSV1JZcTZZWXpZWEs1Q1YrcHcvdkE2MUQ1OVd0eW9zWnhiYnlxMWRQL0NIbGhJS0FnOTg0TzJhaAo="
  CACHE STRING "base64 text of the minisign public-key file that verifies updates")

# The origin is used verbatim as the navigation target and endpoint prefix, so
# it must already be in the form the URL parser would serialise it to. A port
# is there only for a service played on this machine (benchmarks): the
# parser drops 443 and leading zeros, so neither is accepted.
set(_talmo_label "[a-z0-9]([a-z0-9-]*[a-z0-9])?")
set(_talmo_port "(:[1-9][0-9]?[0-9]?[0-9]?[0-9]?)?")
if(NOT TALMO_SERVICE_ORIGIN MATCHES "^https://${_talmo_label}(\\.${_talmo_label})*${_talmo_port}$"
   OR TALMO_SERVICE_ORIGIN MATCHES ":443$"
   OR (TALMO_SERVICE_ORIGIN MATCHES ":([0-9]+)$" AND CMAKE_MATCH_1 GREATER 65535))
  message(FATAL_ERROR
    "TALMO_SERVICE_ORIGIN must be https:// followed by a lower-case host name, no path and no "
    "trailing slash, with a port other than 443 only for a local service (for example "
    "https://app.example.com or https://localhost:47543); got "
    "\"${TALMO_SERVICE_ORIGIN}\"")
endif()
if(NOT TALMO_UPDATER_PUBKEY MATCHES "^[A-Za-z0-9+/]+=?=?$")
  message(FATAL_ERROR "TALMO_UPDATER_PUBKEY must be a base64 text; got \"${TALMO_UPDATER_PUBKEY}\"")
endif()
unset(_talmo_label)
unset(_talmo_port)

configure_file(${CMAKE_SOURCE_DIR}/config/build_settings.h.in
  ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
