# The station's source lists and its libraries, shared by the main build and the fuzz
# build (fuzz/CMakeLists.txt), which include this file after finding SDL2, X11, PNG,
# ZLIB, Threads, libmosquitto (MOSQUITTO_INCLUDE_DIRS), Cups and cairo (PkgConfig::CAIRO).
# QUARLEN_ROOT is the top folder of the checkout.

# The program: every subsystem folder, free functions over the one app_state.
file(GLOB QUARLEN_PROGRAM_SOURCES CONFIGURE_DEPENDS
  ${QUARLEN_ROOT}/src/shell/*.cpp ${QUARLEN_ROOT}/src/acquisition/*.cpp ${QUARLEN_ROOT}/src/display/*.cpp
  ${QUARLEN_ROOT}/src/config/*.cpp ${QUARLEN_ROOT}/src/recording/*.cpp ${QUARLEN_ROOT}/src/printing/*.cpp)
# The PC under it: pc.h and its backends.
file(GLOB QUARLEN_PC_SOURCES CONFIGURE_DEPENDS ${QUARLEN_ROOT}/src/pc/*.cpp ${QUARLEN_ROOT}/src/pc/*/*.cpp)
# quarlen --probe, for the binary and its tests.
set(QUARLEN_PROBE_SOURCES ${QUARLEN_ROOT}/src/probe.cpp)

# Pieces that a fuzz target builds on their own.
set(QUARLEN_KEY_SCRIPT_SOURCES ${QUARLEN_ROOT}/src/pc/headless/key_script.cpp)
set(QUARLEN_ESCP_SOURCES ${QUARLEN_ROOT}/src/pc/sim/escp_renderer.cpp ${QUARLEN_ROOT}/src/pc/sim/escp_font.cpp)
set(QUARLEN_CSV_READER_SOURCES ${QUARLEN_ROOT}/tools/quarlen-export/csv_reader.cpp)
set(QUARLEN_JOURNAL_FORMAT_SOURCES ${QUARLEN_ROOT}/src/pc/journal/journal_format.cpp)

add_library(quarlen_program STATIC ${QUARLEN_PROGRAM_SOURCES})
target_include_directories(quarlen_program PUBLIC ${QUARLEN_ROOT}/src)

add_library(quarlen_pc STATIC ${QUARLEN_PC_SOURCES})
target_include_directories(quarlen_pc PUBLIC ${QUARLEN_ROOT}/src)
# libmosquitto's header only: the publisher loads the library itself when --publish asks.
target_include_directories(quarlen_pc PRIVATE ${MOSQUITTO_INCLUDE_DIRS})
target_link_libraries(quarlen_pc PUBLIC PkgConfig::SDL2 PkgConfig::X11 PNG::PNG ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS}
  Cups::Cups PkgConfig::CAIRO)

add_library(quarlen_probe STATIC ${QUARLEN_PROBE_SOURCES})
target_link_libraries(quarlen_probe PUBLIC quarlen_program quarlen_pc)
