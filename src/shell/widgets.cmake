# Numeric entry of the settings editors (text to a register value, key
# filter): core, so the rules are tested without a screen. The widgets that
# use it sit in src/ui (globbed into kelvora_ui). Included from
# src/shell/sources.cmake; the guard keeps a second include harmless.
include_guard(GLOBAL)
kelvora_core_sources(numberentry.cpp)

# The register-table bench times the table model of kelvora_ui, while the
# benches link kelvora_core only: link it once the bench target exists (the
# call runs at the end of the top-level CMakeLists, after bench/).
function(_kelvora_link_regtable_bench)
    if(TARGET regtable_timing)
        target_link_libraries(regtable_timing PRIVATE kelvora_ui)
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _kelvora_link_regtable_bench)
