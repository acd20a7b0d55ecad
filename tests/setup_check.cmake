# scripts/setup.sh with stand-ins for id, sudo, apt-get and sleep on a PATH
# of their own, each logging its calls: as a user who is not root it stops
# before apt-get without sudo and goes through sudo with it; as root it
# waits, a bounded number of tries a second apart, while another apt-get
# holds apt's lock; a wait that is not a whole number of seconds is refused.
set(log "${WORK}/calls")
set(count "${WORK}/count")

# A PATH with the real tools the script uses and no other.
set(tools env grep cat mktemp rm date)
foreach(tool ${tools})
  find_program(real_${tool} ${tool} REQUIRED NO_CACHE)
endforeach()
function(fresh_path)
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}/path")
  foreach(tool ${tools})
    file(CREATE_LINK "${real_${tool}}" "${WORK}/path/${tool}" SYMBOLIC)
  endforeach()
  # Each second of a wait is a line of the log, and no time.
  stand_in(sleep "")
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
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(calls "")
  if(EXISTS "${log}")
    file(READ "${log}" calls)
  endif()
  set(rc "${rc}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
  set(calls "${calls}" PARENT_SCOPE)
endfunction()

set(script "${SOURCE}/scripts/setup.sh")
set(apt "env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get")
set(update "apt-get update -qq\n")
set(lock_lines "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 7 (apt-get)\nE: Unable to lock directory /var/lib/apt/lists/\n")
set(waiting "${script}: another apt-get or dpkg holds apt's lock; waiting for it, 600 s at most\n")
set(retry "sleep 1\n${update}")
# Before apt-get's silent minutes, one line names what it installs.
set(installing "^Installing with apt-get: g\\+\\+ cmake [^\n]* clang-tidy\n$")

fresh_path()
stand_in(id "echo 1000")
apt_get(0)
run_setup()
if(NOT rc EQUAL 1 OR NOT err STREQUAL "${script}: installing the Debian packages needs root: run it as root, or install sudo\n")
  message(FATAL_ERROR "not root, no sudo: status ${rc}, stderr: ${err}")
endif()
if(NOT calls STREQUAL "id -u\n" OR NOT out STREQUAL "")
  message(FATAL_ERROR "not root, no sudo: ran ${calls}, stdout: ${out}")
endif()

fresh_path()
stand_in(id "echo 1000")
stand_in(sudo "")
apt_get(0)
run_setup()
if(NOT rc EQUAL 0 OR NOT calls MATCHES "^id -u\nsudo ${apt} update -qq\nsudo ${apt} install " OR NOT out MATCHES "${installing}")
  message(FATAL_ERROR "not root, with sudo: status ${rc}, stdout: ${out}, stderr: ${err}, calls: ${calls}")
endif()

# Root, while another apt-get ends after two tries: one line says it waits,
# it tries again a second later each time, then all runs.
fresh_path()
stand_in(id "echo 0")
apt_get(2)
run_setup()
if(NOT rc EQUAL 0 OR NOT err STREQUAL "${waiting}" OR NOT calls MATCHES "^id -u\n${update}${retry}${retry}apt-get install "
   OR NOT out MATCHES "${installing}")
  message(FATAL_ERROR "root, lock freed: status ${rc}, stdout: ${out}, stderr: ${err}, calls: ${calls}")
endif()

# Root, while the lock stays held past the wait: one try, then one a second
# for its 5 s, never more; apt's own lines, then why it stopped. With no
# wait, one try.
foreach(wait 5 0)
  fresh_path()
  stand_in(id "echo 0")
  apt_get(1000)
  run_setup(APT_LOCK_WAIT=${wait})
  string(REPEAT "${retry}" ${wait} retries)
  set(told "")
  if(wait GREATER 0)
    string(REPLACE "600 s" "${wait} s" told "${waiting}")
  endif()
  if(NOT rc EQUAL 1 OR NOT err STREQUAL "${told}${lock_lines}${script}: another apt-get or dpkg still holds apt's lock after ${wait} s: run this again once it has finished\n"
     OR NOT calls STREQUAL "id -u\n${update}${retries}")
    message(FATAL_ERROR "root, lock held, APT_LOCK_WAIT=${wait}: status ${rc}, stderr: ${err}, calls: ${calls}")
  endif()
endforeach()

# A wait that is not a whole number of seconds is refused before anything runs.
foreach(wait 2s 1.5 -1 " 2" ten)
  fresh_path()
  stand_in(id "echo 0")
  apt_get(0)
  run_setup("APT_LOCK_WAIT=${wait}")
  if(NOT rc EQUAL 1 OR NOT err STREQUAL "${script}: APT_LOCK_WAIT is '${wait}': it must be a whole number of seconds (such as 600)\n"
     OR NOT calls STREQUAL "" OR NOT out STREQUAL "")
    message(FATAL_ERROR "APT_LOCK_WAIT=${wait}: status ${rc}, stdout: ${out}, stderr: ${err}, calls: ${calls}")
  endif()
endforeach()

# Any other failure of apt-get ends the run at once, with its own lines.
fresh_path()
stand_in(id "echo 0")
stand_in(apt-get "echo 'E: The repository is not signed.' >&2; exit 100")
run_setup()
if(NOT rc EQUAL 100 OR NOT err STREQUAL "E: The repository is not signed.\n" OR NOT calls STREQUAL "id -u\n${update}")
  message(FATAL_ERROR "root, apt-get fails: status ${rc}, stderr: ${err}, calls: ${calls}")
endif()
file(REMOVE_RECURSE "${WORK}")
