# The firmware loader: image file and its temporary copy, the loader's
# control and the slots' step handling (core), and the loader window.
# The boot-loader protocol itself is in src/link (core by glob).
include_guard(GLOBAL)
kelvora_core_sources(
    bootcontrol.cpp
    fileflash.cpp
    fileflashtmp.cpp
    hexdumpmodel.cpp
)
kelvora_ui_sources(
    bootloader.cpp
)
