# Numeric entry of the settings editors (text to a register value, key
# filter): core, so the rules are tested without a screen. The widgets that
# use it sit in src/ui (globbed into kelvora_ui). Included from
# src/shell/sources.cmake; the guard keeps a second include harmless.
include_guard(GLOBAL)
kelvora_core_sources(numberentry.cpp)

