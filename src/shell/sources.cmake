kelvora_core_sources(
    apprecords.cpp
    summaries.cpp
)
kelvora_ui_sources(
    ask.cpp
    general.cpp
    settingsdialog.cpp
    startup.cpp
    ../ui/kelvora_images.qrc
)
include(${CMAKE_CURRENT_LIST_DIR}/dialogs.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/shellfiles.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/rcontrol.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/widgets.cmake)

# The start-up bench times the forms of kelvora_ui, while the benches link
# kelvora_core only: link it once the bench target exists (the call runs at
# the end of the top-level CMakeLists, after bench/).
function(_kelvora_link_startup_bench)
    if(TARGET startup_timing)
        target_link_libraries(startup_timing PRIVATE kelvora_ui)
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _kelvora_link_startup_bench)
