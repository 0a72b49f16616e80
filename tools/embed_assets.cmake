# orvane_embed_page_files(<target> PAGE_DIR <dir> [FILES /key=path...] [OPTIONAL_FILES /key=path...]
#                         [ICONS path...] [DEPENDS files...])
# Makes a static library <target> holding the generated page table and window icons.
include_guard(GLOBAL)

function(orvane_embed_page_files target)
  cmake_parse_arguments(ARG "" "PAGE_DIR" "FILES;OPTIONAL_FILES;ICONS;DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  set(args --out ${out})
  set(deps embed_assets ${ARG_DEPENDS})
  set(page_entries)
  set(present)
  if(ARG_PAGE_DIR)
    list(APPEND args --page-dir ${ARG_PAGE_DIR})
    # Also when the folder does not exist yet: the build notices when files appear in it.
    # The folders count too, so that a removed file is noticed as well.
    file(GLOB_RECURSE page_entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${ARG_PAGE_DIR}/*)
    list(APPEND deps ${page_entries})
    if(IS_DIRECTORY ${ARG_PAGE_DIR})
      list(APPEND deps ${ARG_PAGE_DIR})
    endif()
  endif()
  foreach(kind FILES OPTIONAL_FILES)
    foreach(entry IN LISTS ARG_${kind})
      if(kind STREQUAL "FILES")
        list(APPEND args --file ${entry})
      else()
        list(APPEND args --optional-file ${entry})
      endif()
      string(REGEX REPLACE "^[^=]*=" "" path ${entry})
      # Checked again at build time, so that a file that appears later is taken in.
      file(GLOB found CONFIGURE_DEPENDS ${path})
      list(APPEND deps ${found})
      list(APPEND present ${found})
    endforeach()
  endforeach()
  foreach(icon IN LISTS ARG_ICONS)
    list(APPEND args --icon ${icon})
    file(GLOB found CONFIGURE_DEPENDS ${icon})
    list(APPEND deps ${found})
    list(APPEND present ${found})
  endforeach()
  # A changed listing changes the command, which runs it again even when files are gone.
  string(SHA1 listing "${page_entries};${present}")
  list(APPEND args --listing ${listing})
  add_custom_command(OUTPUT ${out}
    COMMAND embed_assets ${args}
    DEPENDS ${deps}
    COMMENT "Embedding page files for ${target}"
    VERBATIM)
  add_library(${target} STATIC ${out})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
endfunction()
