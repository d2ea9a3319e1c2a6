# Removes the maintainer's homepage and e-mail from an LV2 bundle's dsp.ttl when JUCE wrote
# them empty ("<>"), as it does without a company website or e-mail: an empty link resolves
# to the description file itself, so hosts would show the ttl file's own URL as both. The
# maintainer keeps its name. Idempotent.
#
#   cmake -DTTL=<bundle>/dsp.ttl -P DropEmptyLv2MaintainerLinks.cmake

cmake_minimum_required(VERSION 3.22)

if(NOT EXISTS "${TTL}")
    message(FATAL_ERROR "No such file: ${TTL}")
endif()

file(READ "${TTL}" text)
string(REGEX REPLACE "[ \t]*foaf:(homepage|mbox) <> ;\n" "" fixed "${text}")
if(NOT fixed STREQUAL text)
    file(WRITE "${TTL}" "${fixed}")
endif()
