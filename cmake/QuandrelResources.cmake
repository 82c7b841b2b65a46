# Fonts and pictures compiled into the plug-in as byte arrays.
file(GLOB QUANDREL_RESOURCE_FILES CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/Resources/*.ttf
    ${CMAKE_CURRENT_SOURCE_DIR}/Resources/*.otf
    ${CMAKE_CURRENT_SOURCE_DIR}/Resources/*.png
    ${CMAKE_CURRENT_SOURCE_DIR}/Resources/*.jpg)

if(QUANDREL_RESOURCE_FILES)
    juce_add_binary_data(QuandrelResources
        HEADER_NAME QuandrelBinaryData.h
        NAMESPACE QuandrelBinaryData
        SOURCES ${QUANDREL_RESOURCE_FILES})
    set_target_properties(QuandrelResources PROPERTIES POSITION_INDEPENDENT_CODE ON)
else()
    add_library(QuandrelResources INTERFACE)
endif()
