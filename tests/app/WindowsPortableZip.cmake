# Unpacks the portable zip into a fresh folder, puts a targets file beside the
# program, and checks that tarnfield-cli.exe reads it from there: it finds no
# device on Wine's ports (status 3) instead of going to the targets URL.
# Usage: cmake -DZIP=<zip> -DTARGETS=<targets file> -DFOLDER=<dir> -P WindowsPortableZip.cmake
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
file(ARCHIVE_EXTRACT INPUT "${ZIP}" DESTINATION "${FOLDER}")

foreach(file Tarnfield.exe tarnfield-cli.exe LICENSE.txt)
  if(NOT EXISTS "${FOLDER}/Tarnfield/${file}")
    message(FATAL_ERROR "the portable zip has no Tarnfield/${file}")
  endif()
endforeach()

file(COPY_FILE "${TARGETS}" "${FOLDER}/Tarnfield/UpdateTargets.xml")
execute_process(COMMAND wine "${FOLDER}/Tarnfield/tarnfield-cli.exe" list
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 120)
if(NOT status EQUAL 3)
  message(FATAL_ERROR "tarnfield-cli.exe list beside UpdateTargets.xml exited with ${status}, not 3 (no devices):\n${output}${errors}")
endif()
