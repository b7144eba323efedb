# Cross-building the Windows program on Debian with MinGW-w64 (the POSIX
# threads flavour: std::thread and std::mutex need it).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTARNFIELD_MINGW_DEPS=<prefix>
# TARNFIELD_MINGW_DEPS is where scripts/build-windows installed libpng and
# libjpeg-turbo, cross-built from Debian's sources.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARNFIELD_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARNFIELD_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNFIELD_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNFIELD_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARNFIELD_MINGW_TRIPLET})
if(TARNFIELD_MINGW_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TARNFIELD_MINGW_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# JUCE's CMake package is the host's (its module sources serve every
# platform); GoogleTest is built from Debian's sources by the project itself.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Tests run under Wine on the build machine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# JUCE's CMake package as Debian installs it for the build machine.
file(GLOB TARNFIELD_JUCE_PACKAGE_DIRS /usr/lib/*/cmake/JUCE-*)
list(GET TARNFIELD_JUCE_PACKAGE_DIRS 0 JUCE_DIR)
