# Source lists of the targets. One file per unit; a new unit's file is picked
# up by its folder.
file(GLOB KELVORA_CORE_SOURCES CONFIGURE_DEPENDS
    src/platform/*.cpp
    src/link/*.cpp
    src/core/*.cpp
)
file(GLOB KELVORA_UI_SOURCES CONFIGURE_DEPENDS
    src/ui/*.cpp
    src/shell/*.cpp
)
file(GLOB DEVSIM_SOURCES CONFIGURE_DEPENDS tools/devsim/*.cpp)
list(FILTER DEVSIM_SOURCES EXCLUDE REGEX ".*/main\\.cpp$")
