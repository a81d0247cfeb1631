kelvora_core_sources(
    ferrant.cpp
    ferranttexts.cpp
    ferrantsettingsfile.cpp
    ferrantslot.cpp
    localize.cpp
    chargeprofile.cpp
)
# The charger's panels.
kelvora_ui_sources(
    ui/chrgnet.cpp
    ui/chrgnetlive.cpp
    ui/chrgnetcalibr.cpp
    ui/chrgnetsettings.cpp
    ui/chrgnetfile.cpp
    ui/chrgnetstat.cpp
    ui/chrgsun.cpp
)
