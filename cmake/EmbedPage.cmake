# Turns an HTML page template (the replay page, the tournament's report page)
# into a C++ source that holds it as one raw string literal, so the arena
# binary needs no files beside it.
# Usage: cmake -DINPUT=ReplayPage.html -DOUTPUT=ReplayPageTemplate.cpp -P EmbedPage.cmake
# Other pages name their function and header: -DFUNCTION=ReportPageTemplate
# -DHEADER=Tournament/ReportPageTemplate.h
if(NOT INPUT OR NOT OUTPUT)
  message(FATAL_ERROR "EmbedPage.cmake needs -DINPUT=<html> and -DOUTPUT=<cpp>")
endif()
if(NOT FUNCTION)
  set(FUNCTION ReplayPageTemplate)
endif()
if(NOT HEADER)
  set(HEADER Record/ReplayPageTemplate.h)
endif()

file(READ "${INPUT}" page)
get_filename_component(inputName "${INPUT}" NAME)
set(delimiter "replay_page")
string(FIND "${page}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains \")${delimiter}\"\", which would end the string literal early")
endif()

# Written to a temporary file first so an interrupted build never leaves a
# half-written source that looks up to date.
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${inputName} by EmbedPage.cmake; edit the HTML instead.\n"
  "#include \"${HEADER}\"\n"
  "\n"
  "namespace Arena {\n"
  "\n"
  "std::string_view ${FUNCTION}()\n"
  "{\n"
  "    return R\"${delimiter}(${page})${delimiter}\";\n"
  "}\n"
  "\n"
  "} // namespace Arena\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
