# Corrects the scale points in an LV2 bundle's dsp.ttl as JUCE writes them. JUCE puts the
# points of a discrete parameter on the 0 to 1 scale, but the parameter's lv2:minimum and
# lv2:maximum, and the values the plug-in reads from a host, are in the parameter's own range
# (for a choice, the item index): a host's menu would send 0.5 for the second of three items,
# which the plug-in takes as the first. Every parameter whose range is whole numbers with one
# point per step gets point i at minimum + i; anything else is left as it is. Idempotent.
#
#   cmake -DTTL=<bundle>/dsp.ttl -P FixLv2ScalePoints.cmake

cmake_minimum_required(VERSION 3.22)

if(NOT EXISTS "${TTL}")
    message(FATAL_ERROR "No such file: ${TTL}")
endif()

# Gives each "rdf:value" of the block the next whole number from first on.
function(_vandrel_number_scale_points block first out_var)
    set(numbered "")
    set(tail "${block}")
    set(value ${first})
    while(TRUE)
        string(FIND "${tail}" "rdf:value " position)
        if(position EQUAL -1)
            break()
        endif()
        math(EXPR after "${position} + 10")
        string(SUBSTRING "${tail}" 0 ${after} head)
        string(SUBSTRING "${tail}" ${after} -1 tail)
        string(REGEX REPLACE "^[^ \t\n;]+" "" tail "${tail}")
        string(APPEND numbered "${head}${value}")
        math(EXPR value "${value} + 1")
    endwhile()
    set(${out_var} "${numbered}${tail}" PARENT_SCOPE)
endfunction()

file(READ "${TTL}" original)
set(rest "${original}")
set(corrected "")

# Subjects are separated by blank lines; each parameter is one of them.
while(NOT "${rest}" STREQUAL "")
    string(FIND "${rest}" "\n\n" end)
    if(end EQUAL -1)
        set(block "${rest}")
        set(rest "")
    else()
        math(EXPR end "${end} + 2")
        string(SUBSTRING "${rest}" 0 ${end} block)
        string(SUBSTRING "${rest}" ${end} -1 rest)
    endif()

    string(REGEX MATCHALL "rdf:value [^ \t\n;]+" points "${block}")
    list(LENGTH points num_points)
    string(REGEX MATCH "lv2:minimum (-?[0-9]+)[ \t]*;" minimum_found "${block}")
    set(minimum "${CMAKE_MATCH_1}")
    string(REGEX MATCH "lv2:maximum (-?[0-9]+)[ \t]*;" maximum_found "${block}")
    set(maximum "${CMAKE_MATCH_1}")

    if(num_points GREATER 1 AND minimum_found AND maximum_found)
        math(EXPR steps "${maximum} - ${minimum} + 1")
        if(steps EQUAL num_points)
            _vandrel_number_scale_points("${block}" ${minimum} block)
        endif()
    endif()

    string(APPEND corrected "${block}")
endwhile()

if(NOT "${corrected}" STREQUAL "${original}")
    file(WRITE "${TTL}" "${corrected}")
endif()
