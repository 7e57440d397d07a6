# Runs the layer check on a small tree with known faults: it must fail and name exactly those.
# Usage: cmake -DCHECKER=<layers.cmake> -DROOT=<fixture tree> -P layers_selfcheck.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${ROOT} -P ${CHECKER}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(output "${out}${err}")
if(result EQUAL 0)
  message(FATAL_ERROR "The check passed a tree with faults:\n${output}")
endif()

set(reported
  "core/Up.h: #include \"app/AppModel.h\" reaches up from core to app"
  "inbox/Side.cpp: #include \"export/Exporters.h\" reaches sideways from inbox to its sibling export"
  "harness/Run.cpp: #include \"library/Screen.h\" reaches sideways from harness to its sibling library"
  "platform/Out.cpp: #include \"../../Outside.h\" reaches outside the sources")
set(allowed "core/web/Page.h" "platform/Clock.h" "core/Up.h\" " "Side.moc" "harness/Run.cpp: #include \"app/")
foreach(line IN LISTS reported)
  string(FIND "${output}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "Not reported: ${line}\nOutput:\n${output}")
  endif()
endforeach()
foreach(text IN LISTS allowed)
  string(FIND "${output}" "${text}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "Reported although allowed: ${text}\nOutput:\n${output}")
  endif()
endforeach()
string(FIND "${output}" "4 include(s) break the layering" at)
if(at EQUAL -1)
  message(FATAL_ERROR "Expected exactly four faults:\n${output}")
endif()
