# One static library per source folder. A folder's headers are reachable only
# through the include tree of its own target (build/include/<target>/<folder>/),
# so a file can include a header of another folder only when its target names
# that folder's target among the ones it uses: an include against the layers
# (the link including the shell, a model including its panel) does not compile.

set(KELVORA_SRC ${CMAKE_SOURCE_DIR}/src)

# kelvora_folder(target folder USES targets...): the .cpp and .qrc files of
# src/<folder> become the library; its headers are linked into its include tree.
function(kelvora_folder target folder)
    cmake_parse_arguments(ARG "" "" "USES" ${ARGN})
    set(dir ${KELVORA_SRC}/${folder})
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.qrc)
    file(GLOB hdrs CONFIGURE_DEPENDS ${dir}/*.h)
    # A relative path out of the folder would step round the include trees.
    foreach(f ${srcs} ${hdrs})
        file(STRINGS ${f} escapes REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\./")
        if(escapes)
            message(FATAL_ERROR "${f}: include by a relative path out of its folder: ${escapes}")
        endif()
    endforeach()
    set(inc ${CMAKE_BINARY_DIR}/include/${target})
    file(REMOVE_RECURSE ${inc})
    file(MAKE_DIRECTORY ${inc}/${folder})
    foreach(h ${hdrs})
        get_filename_component(name ${h} NAME)
        file(CREATE_LINK ${h} ${inc}/${folder}/${name} SYMBOLIC)
    endforeach()
    if(srcs)
        add_library(${target} STATIC ${srcs} ${hdrs})
        target_include_directories(${target} PUBLIC ${inc})
        target_link_libraries(${target} PUBLIC ${ARG_USES})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${inc})
        target_link_libraries(${target} INTERFACE ${ARG_USES})
    endif()
endfunction()

# kelvora_devices(): every folder under src/devices is a device: its model
# (register map, texts, slot handler) uses the link and the shared pieces;
# its ui/ folder (the panel) uses the shared widgets and its own model.
# Fills KELVORA_DEVICE_TARGETS.
function(kelvora_devices)
    file(GLOB entries LIST_DIRECTORIES true ${KELVORA_SRC}/devices/*)
    set(all)
    foreach(entry ${entries})
        if(NOT IS_DIRECTORY ${entry})
            continue()
        endif()
        get_filename_component(device ${entry} NAME)
        set(model kelvora_dev_${device})
        kelvora_folder(${model} devices/${device} USES kelvora_common kelvora_link)
        list(APPEND all ${model})
        if(IS_DIRECTORY ${entry}/ui)
            kelvora_folder(${model}_ui devices/${device}/ui USES kelvora_ui ${model})
            list(APPEND all ${model}_ui)
        endif()
    endforeach()
    set(KELVORA_DEVICE_TARGETS ${all} PARENT_SCOPE)
endfunction()
