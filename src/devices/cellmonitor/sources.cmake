kelvora_core_sources(
    bms.cpp
    bmsslot.cpp
    bmsv4.cpp
    bmsv4slot.cpp
)
