# Run by ctest: each layer's view lets its own headers compile and refuses a
# header of a layer above it. Arguments: -DCXX=compiler -DVIEWS=dir.
# Each probe is LAYER|HEADER-IT-SEES|HEADER-ABOVE-IT.
set(probes
  "platform|platform/deadline.h|core/hex.h"
  "core|core/driver_state.h|link/link.h"
  "link|link/link.h|api/func.h"
  "link|link/exchange.h|automation/automation_types.h"
  "automation|automation/ifunc.h|link/link.h"
  "automation|automation/error_info.h|api/func.h"
  "api|api/func.h|server/func_object.h")
set(failures 0)
foreach(probe ${probes})
  string(REPLACE "|" ";" parts "${probe}")
  list(GET parts 0 layer)
  list(GET parts 1 seen)
  list(GET parts 2 above)
  foreach(header ${seen} ${above})
    set(source "${OUT}/probe_${layer}.cpp")
    file(WRITE ${source} "#include \"${header}\"\n")
    execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -I${VIEWS}/${layer} ${source}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(header STREQUAL seen AND NOT status EQUAL 0)
      message("${layer} cannot compile its own ${header}:\n${out}")
      math(EXPR failures "${failures} + 1")
    elseif(header STREQUAL above AND status EQUAL 0)
      message("${layer} reaches ${header}, a layer above it")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layer view(s) wrong")
endif()
message("every layer sees itself and the layers below, nothing above")
