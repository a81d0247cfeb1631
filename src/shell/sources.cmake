kelvora_core_sources(
)
kelvora_ui_sources(
    general.cpp
)
include(${CMAKE_CURRENT_LIST_DIR}/dialogs.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/shellfiles.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/rcontrol.cmake)
