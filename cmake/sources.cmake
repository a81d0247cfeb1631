# Source lists of the targets. One file per unit.
# The serial link and the platform layer are core as a whole; the shell and
# each device folder list their units in their own sources.cmake with
# kelvora_core_sources() (models, file formats: no widgets) and
# kelvora_ui_sources() (forms, widgets, charts).
file(GLOB KELVORA_CORE_SOURCES CONFIGURE_DEPENDS
    src/platform/*.cpp
    src/link/*.cpp
)
# Forms of the serial link (scan dialog, bus monitor) sit in src/link/ui.
# Shared widgets of every panel (register table, lamp, up-down, chart page,
# pictures) sit in src/ui.
file(GLOB KELVORA_UI_SOURCES CONFIGURE_DEPENDS src/link/ui/*.cpp src/ui/*.cpp)

macro(kelvora_core_sources)
    foreach(f ${ARGN})
        list(APPEND KELVORA_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${f})
    endforeach()
endmacro()
macro(kelvora_ui_sources)
    foreach(f ${ARGN})
        list(APPEND KELVORA_UI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${f})
    endforeach()
endmacro()

foreach(dir src/shell src/devices/charger src/devices/inverter src/devices/cellmonitor src/devices/ups)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/sources.cmake)
        include(${CMAKE_CURRENT_SOURCE_DIR}/${dir}/sources.cmake)
    endif()
endforeach()

file(GLOB DEVSIM_SOURCES CONFIGURE_DEPENDS tools/devsim/*.cpp)
list(FILTER DEVSIM_SOURCES EXCLUDE REGEX ".*/main\\.cpp$")
