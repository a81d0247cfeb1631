# Program files of the application shell: settings file, file routines,
# service access code (core, no widgets).
kelvora_core_sources(
    filesrv.cpp
    filesettings.cpp
    filehandling.cpp
    filesetsupport.cpp
    servicecode.cpp
)
