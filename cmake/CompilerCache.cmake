# Compiles through ccache when it is installed. CI builds JUCE and the project
# six times a run (plain, two sanitizers, fuzzing, the package, Windows), each
# in a fresh clone: one cache for every build tree and every clone lets a
# source compiled before with the same flags come from the cache. The clone's
# own folder is left out of what is hashed (paths under it are made relative,
# and the working directory is not hashed), so a clone elsewhere still hits;
# debug information then names the folder of the first build.
option(TARNFIELD_CCACHE "Compile through ccache when it is installed" ON)
find_program(TARNFIELD_CCACHE_PROGRAM ccache)

if(TARNFIELD_CCACHE AND TARNFIELD_CCACHE_PROGRAM)
  set(tarnfield_compiler_launcher
    ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=16G
    ${TARNFIELD_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${tarnfield_compiler_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${tarnfield_compiler_launcher})
endif()
