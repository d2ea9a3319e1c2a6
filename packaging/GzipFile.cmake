# Compresses a file as Debian wants its documentation compressed: the most compression,
# and no name or time stamp inside, so that the same input gives the same bytes.
#
#   cmake -DGZIP=<gzip> -DINPUT=<file> -DOUTPUT=<file.gz> -P GzipFile.cmake

cmake_minimum_required(VERSION 3.22)

execute_process(COMMAND "${GZIP}" -9 -n -c "${INPUT}" OUTPUT_FILE "${OUTPUT}.part" RESULT_VARIABLE failed)
if(failed)
    file(REMOVE "${OUTPUT}.part")
    message(FATAL_ERROR "gzip failed on ${INPUT}")
endif()
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
