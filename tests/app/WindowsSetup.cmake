# Installs the setup silently into the Wine prefix the tests run in, checks
# what it installed and that the installed program runs, then uninstalls it
# silently and checks that everything it installed is gone.
# Usage: cmake -DSETUP=<setup.exe> -DVERSION=<version> -P WindowsSetup.cmake   (WINEPREFIX set)
set(folder "$ENV{WINEPREFIX}/drive_c/Program Files/Tarnfield")
set(shortcut "$ENV{WINEPREFIX}/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tarnfield.lnk")
set(key "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarnfield")

function(run)
  execute_process(COMMAND wine ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors
                  TIMEOUT 120)
  set(status "${status}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

run("${SETUP}" /S)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the setup exited with ${status}")
endif()
foreach(file Tarnfield.exe tarnfield-cli.exe LICENSE.txt uninstall.exe)
  if(NOT EXISTS "${folder}/${file}")
    message(FATAL_ERROR "the setup did not install ${file} into ${folder}")
  endif()
endforeach()
if(NOT EXISTS "${shortcut}")
  message(FATAL_ERROR "the setup made no Start-menu entry")
endif()

run("C:\\Program Files\\Tarnfield\\tarnfield-cli.exe" --version)
if(NOT output MATCHES "^tarnfield-cli ${VERSION}\n")
  message(FATAL_ERROR "the installed tarnfield-cli --version printed '${output}' (status ${status})")
endif()

run(reg query "${key}")
foreach(expected "DisplayName +REG_SZ +Tarnfield" "DisplayVersion +REG_SZ +${VERSION}" "Publisher +REG_SZ +[^\r\n]+"
                 "UninstallString +REG_SZ +\"C:\\\\Program Files\\\\Tarnfield\\\\uninstall.exe\"")
  if(NOT output MATCHES "${expected}")
    message(FATAL_ERROR "Apps and Features would not show '${expected}':\n${output}")
  endif()
endforeach()

# The uninstaller copies itself away and removes the folder from there: it is
# done when the folder is gone.
run("C:\\Program Files\\Tarnfield\\uninstall.exe" /S)
foreach(attempt RANGE 300)
  if(NOT EXISTS "${folder}")
    break()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
endforeach()
if(EXISTS "${folder}" OR EXISTS "${shortcut}")
  message(FATAL_ERROR "the uninstaller left ${folder} or the Start-menu entry behind")
endif()
run(reg query "${key}")
if(status EQUAL 0)
  message(FATAL_ERROR "the uninstaller left the Apps and Features entry behind")
endif()
