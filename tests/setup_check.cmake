# scripts/setup.sh with stand-ins for id, sudo and apt-get on a PATH of their
# own, each logging its calls: as a user who is not root it stops before
# apt-get without sudo and goes through sudo with it; as root it waits, a
# bounded time, while another apt-get holds apt's lock.
set(log "${WORK}/calls")
set(count "${WORK}/count")

# A PATH with the real tools the script uses and no other.
function(fresh_path)
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}/path")
  foreach(tool env grep cat sleep mktemp rm date)
    find_program(real_${tool} ${tool} REQUIRED NO_CACHE)
    file(CREATE_LINK "${real_${tool}}" "${WORK}/path/${tool}" SYMBOLIC)
  endforeach()
endfunction()

# A stand-in `name` that logs its calls, then runs `body`.
function(stand_in name body)
  file(WRITE "${WORK}/path/${name}" "#!/bin/sh\necho ${name} \"$@\" >>'${log}'\n${body}\n")
  file(CHMOD "${WORK}/path/${name}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()

# An apt-get that finds apt's lock held on its first `busy` calls.
function(apt_get busy)
  stand_in(apt-get "n=$(cat '${count}' 2>/dev/null || echo 0); echo $((n + 1)) >'${count}'
if [ \"$n\" -lt ${busy} ]; then
  echo 'E: Could not get lock /var/lib/apt/lists/lock. It is held by process 7 (apt-get)' >&2
  echo 'E: Unable to lock directory /var/lib/apt/lists/' >&2
  exit 100
fi")
endfunction()

# Runs the script with `env` (NAME=VALUE ...) added to its environment.
function(run_setup)
  execute_process(COMMAND /usr/bin/env "PATH=${WORK}/path" ${ARGN} /bin/sh "${SOURCE}/scripts/setup.sh"
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  set(calls "")
  if(EXISTS "${log}")
    file(READ "${log}" calls)
  endif()
  set(rc "${rc}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
  set(calls "${calls}" PARENT_SCOPE)
endfunction()

set(script "${SOURCE}/scripts/setup.sh")
set(apt "env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get")
set(update "apt-get update -qq\n")
set(lock_lines "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 7 (apt-get)\nE: Unable to lock directory /var/lib/apt/lists/\n")
set(waiting "${script}: another apt-get or dpkg holds apt's lock; waiting for it, 600 s at most\n")

fresh_path()
stand_in(id "echo 1000")
apt_get(0)
run_setup()
if(NOT rc EQUAL 1 OR NOT err STREQUAL "${script}: installing the Debian packages needs root: run it as root, or install sudo\n")
  message(FATAL_ERROR "not root, no sudo: status ${rc}, stderr: ${err}")
endif()
if(NOT calls STREQUAL "id -u\n")
  message(FATAL_ERROR "not root, no sudo: ran ${calls}")
endif()

fresh_path()
stand_in(id "echo 1000")
stand_in(sudo "")
apt_get(0)
run_setup()
if(NOT rc EQUAL 0 OR NOT calls MATCHES "^id -u\nsudo ${apt} update -qq\nsudo ${apt} install ")
  message(FATAL_ERROR "not root, with sudo: status ${rc}, stderr: ${err}, calls: ${calls}")
endif()

# Root, while another apt-get ends after two tries: one line says it waits, then all runs.
fresh_path()
stand_in(id "echo 0")
apt_get(2)
run_setup()
if(NOT rc EQUAL 0 OR NOT err STREQUAL "${waiting}" OR NOT calls MATCHES "^id -u\n${update}${update}${update}apt-get install ")
  message(FATAL_ERROR "root, lock freed: status ${rc}, stderr: ${err}, calls: ${calls}")
endif()

# Root, while the lock stays held past the wait: apt's own lines, then why it stopped.
fresh_path()
stand_in(id "echo 0")
apt_get(1000)
run_setup(APT_LOCK_WAIT=2)
string(REPLACE "600 s" "2 s" waiting "${waiting}")
if(NOT rc EQUAL 1 OR NOT err STREQUAL "${waiting}${lock_lines}${script}: another apt-get or dpkg still holds apt's lock after 2 s: run this again once it has finished\n"
   OR NOT calls MATCHES "^id -u\n${update}${update}(${update})*$")
  message(FATAL_ERROR "root, lock held: status ${rc}, stderr: ${err}, calls: ${calls}")
endif()

# Any other failure of apt-get ends the run at once, with its own lines.
fresh_path()
stand_in(id "echo 0")
stand_in(apt-get "echo 'E: The repository is not signed.' >&2; exit 100")
run_setup()
if(NOT rc EQUAL 100 OR NOT err STREQUAL "E: The repository is not signed.\n" OR NOT calls STREQUAL "id -u\n${update}")
  message(FATAL_ERROR "root, apt-get fails: status ${rc}, stderr: ${err}, calls: ${calls}")
endif()
file(REMOVE_RECURSE "${WORK}")
