# Run by the install: the clone's README into the guides' folder, each link kept only where the
# install puts what it leads to (DEMO_INSTALLED_DOCS, relative to that folder) and any other link
# made its text alone, so that an installed copy leads nowhere it does not hold.
file(READ "${DEMO_SOURCE_DIR}/README.md" text)
string(REGEX MATCHALL "\\[[^]]*\\]\\([^)]*\\)" links "${text}")
list(REMOVE_DUPLICATES links)
foreach(link IN LISTS links)
  string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)#]*)(#[^)]*)?\\)$" "\\1" words "${link}")
  string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)#]*)(#[^)]*)?\\)$" "\\2" target "${link}")
  list(FIND DEMO_INSTALLED_DOCS "${target}" installed)
  if(NOT target MATCHES "://" AND installed EQUAL -1)
    string(REPLACE "${link}" "${words}" text "${text}")
  endif()
endforeach()
set(readme "${DEMO_SCRATCH_DIR}/installed/README.md")
file(WRITE "${readme}" "${text}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${DEMO_DOC_FOLDER}" TYPE FILE FILES "${readme}")
