# The remote panel's register map. Included from src/shell/sources.cmake;
# the guard keeps a second include harmless.
include_guard(GLOBAL)
kelvora_core_sources(rcontrol.cpp)
