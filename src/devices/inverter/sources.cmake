kelvora_core_sources(
    vk5170.cpp
    vk5170slot.cpp
    vk5170texts.cpp
)
