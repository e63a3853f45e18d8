# No source, script or document spells the release's inline namespace or
# hook suffix ("lts_" and the date) by hand: olvt/base/config.h derives
# both from OLVT_LTS_RELEASE_VERSION, and code names them through its
# macros (OLVT_NAMESPACE_BEGIN, OLVT_INTERNAL_C_SYMBOL,
# OLVT_INTERNAL_C_SYMBOL_STRING, OLVT_OPTION_INLINE_NAMESPACE_STRING), so
# that a new release changes one line.

file(GLOB_RECURSE files LIST_DIRECTORIES false
     RELATIVE "${SOURCE_DIR}"
     "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cc" "${SOURCE_DIR}/*.inc"
     "${SOURCE_DIR}/*.py" "${SOURCE_DIR}/*.cmake" "${SOURCE_DIR}/*.in"
     "${SOURCE_DIR}/*.md" "${SOURCE_DIR}/*CMakeLists.txt"
     "${SOURCE_DIR}/*.json")
set(found "")
foreach(file IN LISTS files)
  if(file MATCHES "^(build|\\.git)/")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${file}" hits REGEX "lts_[0-9]")
  foreach(hit IN LISTS hits)
    string(STRIP "${hit}" hit)
    string(APPEND found "\n${file}: ${hit}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "the release name is spelled by hand:${found}")
endif()
