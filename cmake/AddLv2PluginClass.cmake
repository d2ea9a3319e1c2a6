# Adds a plug-in class to the plug-in's description in an LV2 bundle's dsp.ttl. JUCE declares
# every plug-in a plain lv2:Plugin, so hosts file it under a generic "Plugin" heading; with a
# class from the LV2 core's list (lv2:AmplifierPlugin, lv2:ReverbPlugin, ...) they file it
# with its peers. Fails when the description has no "a lv2:Plugin ;" to extend, so that a
# change in JUCE's output is noticed. Idempotent.
#
#   cmake -DTTL=<bundle>/dsp.ttl -DCLASS=lv2:AmplifierPlugin -P AddLv2PluginClass.cmake

cmake_minimum_required(VERSION 3.22)

if(NOT EXISTS "${TTL}")
    message(FATAL_ERROR "No such file: ${TTL}")
endif()
if(NOT CLASS MATCHES "^lv2:[A-Za-z]+Plugin$")
    message(FATAL_ERROR "CLASS must be one of the LV2 core's plug-in classes, such as lv2:AmplifierPlugin")
endif()

file(READ "${TTL}" text)
set(declared "\ta lv2:Plugin, ${CLASS} ;\n")
string(FIND "${text}" "${declared}" already)
if(NOT already EQUAL -1)
    return()
endif()

string(FIND "${text}" "\ta lv2:Plugin ;\n" plain)
if(plain EQUAL -1)
    message(FATAL_ERROR "${TTL} declares no plain lv2:Plugin to add ${CLASS} to")
endif()
string(REPLACE "\ta lv2:Plugin ;\n" "${declared}" text "${text}")
file(WRITE "${TTL}" "${text}")
