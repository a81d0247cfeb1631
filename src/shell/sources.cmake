kelvora_core_sources(
)
kelvora_ui_sources(
    general.cpp
)
