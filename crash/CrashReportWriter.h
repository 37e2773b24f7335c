#pragma once

#include <cstdint>

/** Writes one crash report file from inside a fatal-signal handler.

    Everything here is async-signal-safe: the text is assembled in fixed stack buffers with
    digits produced by hand, and only open, write, close, readlink, getpid and time are called.
    Nothing is allocated and no lock is taken. */
namespace CrashReportWriter
{
    /** Longest directory path (in bytes) a report is written into. */
    constexpr int maxDirectoryBytes = 500;

    /** The report's name for a signal number, by this platform's constants ("SIGSEGV"...);
        "UNKNOWN" for any signal that is not one of the six fatal ones. */
    const char* signalName (int signal) noexcept;

    /** Writes "crash_<seconds>_<pid>_<sequence>.txt" into directory (mode 0644). A signal of 0
        reports the exception code when it is not 0, else an uncaught failure; a fault address
        of 0 is left out. Returns true when every line was written; a null, empty or too long
        directory writes nothing. */
    bool write (const char* directory, int signal, std::uint64_t exceptionCode, std::uint64_t faultAddress,
                int sequence) noexcept;
}
