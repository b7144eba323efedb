# JUCE's module sources are compiled once, into one static library that every
# target links; a 2-core build would otherwise pay for a copy per executable.
add_library(tarnfield_juce STATIC)

target_link_libraries(tarnfield_juce
  PRIVATE
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_audio_basics
    juce::juce_audio_devices
  PUBLIC
    tarnfield_system_libs
    Threads::Threads)

target_compile_definitions(tarnfield_juce
  PUBLIC
    JUCE_STANDALONE_APPLICATION=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_WEB_BROWSER=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0)

if(WIN32)
  # JUCE reaches the web through WinINet there, draws text with GDI (it has no
  # DirectWrite under MinGW), and its JPEG reader needs
  # cmake/mingw-include's declaration of jpeglib's boolean first.
  target_compile_definitions(tarnfield_juce PUBLIC JUCE_USE_CURL=0 JUCE_USE_DIRECTWRITE=0)
  target_include_directories(tarnfield_juce PRIVATE ${CMAKE_CURRENT_LIST_DIR}/mingw-include)
else()
  target_compile_definitions(tarnfield_juce PUBLIC JUCE_USE_CURL=1 JUCE_USE_XRANDR=1 JUCE_USE_XINERAMA=1)
endif()

# The module targets are INTERFACE libraries linked PRIVATE above, so their
# include paths and definitions would not reach our targets: re-export them.
target_include_directories(tarnfield_juce SYSTEM INTERFACE
  $<TARGET_PROPERTY:tarnfield_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(tarnfield_juce INTERFACE
  $<TARGET_PROPERTY:tarnfield_juce,COMPILE_DEFINITIONS>)

# JUCE opens the X libraries with dlopen and closes them at shutdown. What
# they cached (Xlib's locale data, cursors, screen resources) is then referenced
# only from unmapped memory, and LeakSanitizer reports every window-opening
# program as leaking, with no frames it can name. Linked in, the libraries stay
# mapped until the process ends and those blocks stay reachable.
if(TARNFIELD_SANITIZE STREQUAL "address")
  pkg_check_modules(TARNFIELD_X11_LIBS REQUIRED IMPORTED_TARGET x11 xext xcursor xinerama xrandr xrender)
  target_link_options(tarnfield_juce INTERFACE "LINKER:--no-as-needed")
  target_link_libraries(tarnfield_juce PUBLIC PkgConfig::TARNFIELD_X11_LIBS)
endif()
