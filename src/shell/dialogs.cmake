# Small dialogs of the shell: progress window, about boxes, device
# information, password entry, splash, and their helpers.
kelvora_core_sources(
    aboutinfo.cpp
    compil.cpp
)
kelvora_ui_sources(
    about.cpp
    aboutdevice.cpp
    actionprocess.cpp
    compilui.cpp
    password.cpp
    screen.cpp
)
# The version shown in the about box is the project's version.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/aboutinfo.cpp
    PROPERTIES COMPILE_DEFINITIONS "KELVORA_VERSION=\"${PROJECT_VERSION}\"")
