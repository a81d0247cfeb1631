kelvora_core_sources(
    trn.cpp
    trnslot.cpp
    upspanelstate.cpp
)

# The remote panel's map (src/shell) lists itself in rcontrol.cmake, which
# src/shell/sources.cmake is to include; until it does, it is taken in here
# (the file's include guard makes the second include a no-op).
include(${CMAKE_CURRENT_LIST_DIR}/../../shell/rcontrol.cmake)
