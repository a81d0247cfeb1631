# Shared pieces of the device panels without widgets: chart point storage and
# scale records, device settings files, the CSV measurement log and the date,
# time and number patterns of the files.
kelvora_core_sources(
    chartstore.cpp
    datetimeformat.cpp
    devicelogfile.cpp
    devicesettingsfile.cpp
)
