kelvora_core_sources(
    ferrant.cpp
    ferranttexts.cpp
    ferrantslot.cpp
    localize.cpp
    chargeprofile.cpp
)
