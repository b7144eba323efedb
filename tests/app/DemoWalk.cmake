# Runs the demo's self-walk into a fresh folder and checks that it ended in
# "Update Succeeded" (exit status 0) with a picture of every page on the way.
# Usage: cmake -DDEMO=<TarnfieldDemo> -DFOLDER=<dir> [-DRUNNER=wine] -P DemoWalk.cmake
file(REMOVE_RECURSE "${FOLDER}")
if(RUNNER)
  execute_process(COMMAND ${RUNNER} "${DEMO}" --screenshots "${FOLDER}" RESULT_VARIABLE status TIMEOUT 300)
else()
  # Once in many runs under TSan the program did not end after its walk; a
  # hang leaves the stacks of its threads in the log.
  execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/../support/stacks-on-hang" 300 "${DEMO}"
                          --screenshots "${FOLDER}" RESULT_VARIABLE status)
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the demo's walk did not end in Update Succeeded (status ${status})")
endif()

set(expected
  01-welcome.png 02-downloading-update-information.png 03-scanning.png 04-found-devices.png
  05-version-filtering.png 06-updates-are-available.png 07-confirm.png 08-prepare-to-update.png
  09-downloading-file.png 10-updating.png 11-update-succeeded.png)
file(GLOB pictures RELATIVE "${FOLDER}" "${FOLDER}/*.png")
list(SORT pictures)
if(NOT pictures STREQUAL expected)
  message(FATAL_ERROR "pictures taken: ${pictures}\nexpected: ${expected}")
endif()
