# The five Steam library pictures of assets/steam/ become byte arrays in orvane_core.
set(ORVANE_STEAM_PICTURES
  library_600x900.jpg header_920x430.jpg hero_1920x620.jpg logo_1080x600.png icon_512x512.png)
set(steam_picture_files "")
foreach(name IN LISTS ORVANE_STEAM_PICTURES)
  list(APPEND steam_picture_files ${PROJECT_SOURCE_DIR}/assets/steam/${name})
endforeach()
set(steam_artwork_cpp ${CMAKE_CURRENT_BINARY_DIR}/steam_artwork_data.cpp)
add_custom_command(
  OUTPUT ${steam_artwork_cpp}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${steam_artwork_cpp} -DINPUT_DIR=${PROJECT_SOURCE_DIR}/assets/steam
          "-DNAMES=${ORVANE_STEAM_PICTURES}" -P ${CMAKE_CURRENT_SOURCE_DIR}/embed_steam_artwork.cmake
  DEPENDS ${steam_picture_files} ${CMAKE_CURRENT_SOURCE_DIR}/embed_steam_artwork.cmake
  COMMENT "Embedding the Steam library pictures"
  VERBATIM)
# An object library in this folder owns the generating rule; the core library takes its object.
add_library(orvane_steam_artwork OBJECT ${steam_artwork_cpp})
target_sources(orvane_core PRIVATE $<TARGET_OBJECTS:orvane_steam_artwork>)
