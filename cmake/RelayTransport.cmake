# How the order travels to the seller's relay: the transport security mode and a CA of
# the seller's own, checked here so that a wrong value fails the build, not an order.

set(BREVATO_RELAY_TLS "starttls" CACHE STRING
    "Transport security towards the relay: starttls (required), implicit (TLS from the first byte), opportunistic or off")
set_property(CACHE BREVATO_RELAY_TLS PROPERTY STRINGS starttls implicit opportunistic off)
set(_brevato_relay_tls_modes starttls implicit opportunistic off)
if(NOT BREVATO_RELAY_TLS IN_LIST _brevato_relay_tls_modes)
  message(FATAL_ERROR "BREVATO_RELAY_TLS is \"${BREVATO_RELAY_TLS}\"; it must be one of: starttls, implicit, opportunistic, off")
endif()

set(BREVATO_RELAY_CA "" CACHE FILEPATH
    "PEM file with the seller's own CA or certificate, trusted besides the system store (empty: none)")
set(BREVATO_RELAY_CA_PEM "")
if(NOT BREVATO_RELAY_CA STREQUAL "")
  if(NOT EXISTS "${BREVATO_RELAY_CA}" OR IS_DIRECTORY "${BREVATO_RELAY_CA}")
    message(FATAL_ERROR "BREVATO_RELAY_CA: no such file: ${BREVATO_RELAY_CA}")
  endif()
  file(READ "${BREVATO_RELAY_CA}" BREVATO_RELAY_CA_PEM)
  if(NOT BREVATO_RELAY_CA_PEM MATCHES "-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----")
    message(FATAL_ERROR "BREVATO_RELAY_CA: ${BREVATO_RELAY_CA} holds no PEM certificate")
  endif()
  # The text goes into a raw string literal; only plain PEM may go there.
  if(BREVATO_RELAY_CA_PEM MATCHES "brevato_pem" OR NOT BREVATO_RELAY_CA_PEM MATCHES "^[ -~\r\n\t]*$")
    message(FATAL_ERROR "BREVATO_RELAY_CA: ${BREVATO_RELAY_CA} is not a plain-text PEM file")
  endif()
  find_program(BREVATO_OPENSSL openssl)
  if(BREVATO_OPENSSL)
    execute_process(COMMAND ${BREVATO_OPENSSL} x509 -noout -in "${BREVATO_RELAY_CA}"
                    RESULT_VARIABLE _brevato_ca_result OUTPUT_QUIET ERROR_VARIABLE _brevato_ca_error)
    if(NOT _brevato_ca_result EQUAL 0)
      message(FATAL_ERROR "BREVATO_RELAY_CA: ${BREVATO_RELAY_CA} is not a readable certificate:\n${_brevato_ca_error}")
    endif()
  endif()
  # A changed file is embedded again at the next build.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${BREVATO_RELAY_CA}")
endif()
