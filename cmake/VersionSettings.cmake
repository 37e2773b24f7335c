# The version of this build: one setting read by the project, the plug-in's factory entry, the
# code (BuildVersion.h) and the version file shipped beside the binaries. Set before project().
set(TONEHAVEN_VERSION "1.0.0" CACHE STRING "Version of the plug-in and the app (major.minor.patch)")
if(NOT TONEHAVEN_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "TONEHAVEN_VERSION is \"${TONEHAVEN_VERSION}\": it must be major.minor.patch, e.g. 1.2.0")
endif()
