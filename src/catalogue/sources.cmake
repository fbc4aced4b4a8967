# Sources of the catalogue store: the model, both file formats, background loading, commands.
target_sources(tavrel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Base.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChecksumFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CatalogueCommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CatalogueLock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContentLoader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContentFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Disc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DosTime.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FieldStream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileRec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Generator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Logo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ThumbnailFile.cpp
)
