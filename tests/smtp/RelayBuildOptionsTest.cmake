# The relay's build options fail the configuration on a wrong value, and a seller's CA
# file ends up in the generated configuration. Run as:
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -P RelayBuildOptionsTest.cmake

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# Configures the project in a fresh directory with the given -D options; sets result and output.
function(configure name)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/${name}" -G "${GENERATOR}"
            -DBREVATO_BUILD_TESTS=OFF -DBREVATO_BUILD_BENCH=OFF ${ARGN}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(result ${code} PARENT_SCOPE)
  set(output "${out}${err}" PARENT_SCOPE)
endfunction()

function(expect_failure name pattern)
  configure(${name} ${ARGN})
  if(result EQUAL 0)
    message(FATAL_ERROR "${name}: configuring with ${ARGN} should fail but succeeded")
  endif()
  # CMake wraps long error lines where the path's length puts the break: match on one line.
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
  if(NOT flat MATCHES "${pattern}")
    message(FATAL_ERROR "${name}: the error does not say \"${pattern}\":\n${output}")
  endif()
endfunction()

expect_failure(unknown-mode "BREVATO_RELAY_TLS is \"tls\"" -DBREVATO_RELAY_TLS=tls)
expect_failure(missing-ca "no such file" -DBREVATO_RELAY_CA=${WORK_DIR}/no-such.pem)
file(WRITE "${WORK_DIR}/not-pem.txt" "just some text\n")
expect_failure(not-pem "holds no PEM" -DBREVATO_RELAY_CA=${WORK_DIR}/not-pem.txt)
file(WRITE "${WORK_DIR}/broken.pem" "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n")
expect_failure(broken-pem "not a readable" -DBREVATO_RELAY_CA=${WORK_DIR}/broken.pem)

# A good CA and a good mode reach the generated header unchanged.
execute_process(
  COMMAND openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2
          -subj "/CN=Seller CA" -keyout "${WORK_DIR}/ca-key.pem" -out "${WORK_DIR}/ca.pem"
  RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "openssl could not make a test CA")
endif()
configure(good -DBREVATO_RELAY_TLS=implicit -DBREVATO_RELAY_CA=${WORK_DIR}/ca.pem)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring with a good CA failed:\n${output}")
endif()
file(READ "${WORK_DIR}/good/generated/BuildConfig.h" header)
file(READ "${WORK_DIR}/ca.pem" pem)
string(FIND "${header}" "R\"brevato_pem(${pem})brevato_pem\"" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the CA is not in the generated header:\n${header}")
endif()
if(NOT header MATCHES "RelayTls = \"implicit\"")
  message(FATAL_ERROR "the mode is not in the generated header:\n${header}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
