kelvora_core_sources(
    trn.cpp
    trnslot.cpp
    upspanelstate.cpp
)

