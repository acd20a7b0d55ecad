# scripts/setup.sh as a user who is not root: without sudo it stops before
# apt-get with a line that says why; with sudo it installs through it. The
# commands it finds are stand-ins on a PATH of their own that log each call.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/bin")
set(log "${WORK}/calls")
foreach(tool id sudo apt-get)
  if(tool STREQUAL "id")
    set(body "echo 1000")
  else()
    set(body "echo ${tool} \"$@\" >>'${log}'")
  endif()
  file(WRITE "${WORK}/bin/${tool}" "#!/bin/sh\n${body}\n")
  file(CHMOD "${WORK}/bin/${tool}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()

# Runs the script with the stand-ins named in ARGN on PATH.
function(run_setup)
  file(REMOVE_RECURSE "${WORK}/path")
  file(MAKE_DIRECTORY "${WORK}/path")
  foreach(tool ${ARGN})
    file(CREATE_LINK "${WORK}/bin/${tool}" "${WORK}/path/${tool}" SYMBOLIC)
  endforeach()
  file(REMOVE "${log}")
  execute_process(COMMAND /usr/bin/env "PATH=${WORK}/path" /bin/sh "${SOURCE}/scripts/setup.sh"
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  set(calls "")
  if(EXISTS "${log}")
    file(READ "${log}" calls)
  endif()
  set(rc "${rc}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
  set(calls "${calls}" PARENT_SCOPE)
endfunction()

run_setup(id apt-get)
if(NOT rc EQUAL 1 OR NOT err STREQUAL
   "${SOURCE}/scripts/setup.sh: installing the Debian packages needs root: run it as root, or install sudo\n")
  message(FATAL_ERROR "not root, no sudo: status ${rc}, stderr: ${err}")
endif()
if(NOT calls STREQUAL "")
  message(FATAL_ERROR "not root, no sudo: ran ${calls}")
endif()

run_setup(id sudo apt-get)
if(NOT rc EQUAL 0 OR NOT calls MATCHES "^sudo apt-get update -qq\nsudo apt-get install ")
  message(FATAL_ERROR "not root, with sudo: status ${rc}, stderr: ${err}, calls: ${calls}")
endif()
file(REMOVE_RECURSE "${WORK}")
