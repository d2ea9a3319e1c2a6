# Writes the renderer's man page from its --help with help2man, its examples kept one per
# line as they are printed, and compresses it.
#
#   cmake -DHELP2MAN=<help2man> -DGZIP=<gzip> -DPROGRAM=<vandrel-render> -DVERSION=<x.y.z>
#         -DEPOCH=<seconds> -DINCLUDE=<vandrel-render.h2m> -DOUTPUT=<vandrel-render.1.gz>
#         -P MakeRenderManPage.cmake

cmake_minimum_required(VERSION 3.22)

# help2man dates the page from SOURCE_DATE_EPOCH, so that the page is the same on every build.
set(ENV{SOURCE_DATE_EPOCH} "${EPOCH}")
get_filename_component(page "${OUTPUT}" NAME_WLE)
get_filename_component(folder "${OUTPUT}" DIRECTORY)
set(page "${folder}/${page}")

execute_process(
    COMMAND "${HELP2MAN}" --no-info --no-discard-stderr "--version-string=${VERSION}"
            "--name=re-amp WAV files through the Vandrel Clean amplifier"
            "--include=${INCLUDE}" "--output=${page}" "${PROGRAM}"
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "help2man failed on ${PROGRAM}")
endif()

# help2man fills the lines of an indented block into one paragraph; the examples are
# command lines, one each.
file(READ "${page}" text)
string(FIND "${text}" ".SH EXAMPLES\n.IP\n" start)
if(NOT start EQUAL -1)
    string(LENGTH ".SH EXAMPLES\n.IP\n" header)
    math(EXPR body "${start} + ${header}")
    string(SUBSTRING "${text}" 0 ${start} before)
    string(SUBSTRING "${text}" ${body} -1 rest)
    string(FIND "${rest}" "\n.PP\n" end)
    if(end EQUAL -1)
        string(LENGTH "${rest}" end)
    endif()
    string(SUBSTRING "${rest}" 0 ${end} examples)
    string(SUBSTRING "${rest}" ${end} -1 after)
    set(text "${before}.SH EXAMPLES\n.nf\n${examples}\n.fi${after}")
    file(WRITE "${page}" "${text}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" "-DGZIP=${GZIP}" "-DINPUT=${page}" "-DOUTPUT=${OUTPUT}"
                        -P "${CMAKE_CURRENT_LIST_DIR}/GzipFile.cmake"
                RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "could not compress ${page}")
endif()
