/*
 * Builds a crash report file using only stack buffers and raw system calls, so it can run inside a
 * signal handler. FixedText assembles each path and line, converting decimal and hex by hand.
 * writeLine drops a line that overflowed its buffer rather than writing it cut short, and writeAll
 * loops over partial writes and EINTR. write() checks the directory and builds the file name from
 * time, pid and sequence. It then opens the file without following links and writes the header,
 * version, platform, timestamp, executable, cause and fault lines, returning false if any of them
 * failed.
 */
#include "crash/CrashReportWriter.h"

#include "service/ServiceEndpoints.h"
#include "update/UpdateChecker.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace CrashReportWriter
{
namespace
{
    /** Text in a fixed buffer, always terminated; what does not fit marks it overflowed. */
    template <int Capacity>
    struct FixedText
    {
        // Capacity includes the terminating zero, so at most Capacity - 1 characters fit.
        char data[(size_t) Capacity];
        int length = 0;
        bool overflowed = false;

        FixedText() noexcept { data[0] = 0; }

        void appendChar (char c) noexcept
        {
            // Once the buffer is full, every later character is dropped too and the flag stays
            // set. With Capacity 4, "abc" fits and a fourth character is rejected.
            if (length + 1 >= Capacity)
            {
                overflowed = true;
                return;
            }
            data[length++] = c;
            data[length] = 0;
        }

        void append (const char* bytes, int count) noexcept
        {
            for (int i = 0; i < count; ++i)
                appendChar (bytes[i]);
        }

        void append (const char* text) noexcept
        {
            for (; *text != 0; ++text)
                appendChar (*text);
        }

        void appendDecimal (long long value) noexcept
        {
            // Two's complement: the magnitude of the most negative value still fits unsigned.
            auto magnitude = value < 0 ? 0ULL - (unsigned long long) value : (unsigned long long) value;
            char digits[24];
            int count = 0;
            // The do-while writes a single '0' for zero. Digits come out least significant first
            // and are appended in reverse: 305 yields '5', '0', '3' and appends "305".
            do
            {
                digits[count++] = (char) ('0' + (int) (magnitude % 10));
                magnitude /= 10;
            } while (magnitude != 0);

            if (value < 0)
                appendChar ('-');
            while (count > 0)
                appendChar (digits[--count]);
        }

        void appendHex (std::uint64_t value) noexcept
        {
            char digits[16];
            int count = 0;
            do
            {
                // Lower-case hex with no leading zeros: 0x1f0 is appended as "1f0".
                digits[count++] = "0123456789abcdef"[value & 0xf];
                value >>= 4;
            } while (value != 0);

            while (count > 0)
                appendChar (digits[--count]);
        }
    };

    int lengthUpTo (const char* text, int limit) noexcept
    {
        int n = 0;
        // Counts at most limit + 1 characters, so a result above limit means the string is too
        // long without scanning all of it. With limit 500, a 600-byte path returns 501.
        while (n <= limit && text[n] != 0)
            ++n;
        return n;
    }

    bool writeAll (int fd, const char* bytes, int count) noexcept
    {
        while (count > 0)
        {
            const auto written = ::write (fd, bytes, (size_t) count);
            // A write interrupted by a signal before it wrote anything is retried.
            if (written < 0 && errno == EINTR)
                continue;
            // Writing 0 bytes is treated as a failure, so the loop cannot spin forever.
            if (written <= 0)
                return false;
            bytes += written;
            count -= (int) written;
        }
        return true;
    }

    template <int Capacity>
    bool writeLine (int fd, const FixedText<Capacity>& line) noexcept
    {
        // An overflowed line is not written at all, and the caller's result becomes false.
        return ! line.overflowed && writeAll (fd, line.data, line.length);
    }

    // The prefix, the value and the newline must fit in Capacity - 1 bytes; a longer value sets
    // overflowed, and the line is skipped.
    template <int Capacity = 96>
    bool writeLine (int fd, const char* prefix, const char* value) noexcept
    {
        FixedText<Capacity> line;
        line.append (prefix);
        line.append (value);
        line.appendChar ('\n');
        return writeLine (fd, line);
    }
}

const char* signalName (int signal) noexcept
{
    switch (signal)
    {
        case SIGILL:  return "SIGILL";
        case SIGABRT: return "SIGABRT";
        case SIGFPE:  return "SIGFPE";
        case SIGBUS:  return "SIGBUS";
        case SIGSEGV: return "SIGSEGV";
        case SIGSYS:  return "SIGSYS";
        default:      return "UNKNOWN";
    }
}

bool write (const char* directory, int signal, std::uint64_t exceptionCode, std::uint64_t faultAddress,
            int sequence) noexcept
{
    if (directory == nullptr)
        return false;
    const int directoryLength = lengthUpTo (directory, maxDirectoryBytes);
    // An empty directory, or one longer than maxDirectoryBytes, is refused before anything is
    // opened.
    if (directoryLength == 0 || directoryLength > maxDirectoryBytes)
        return false;

    const long long now = (long long) ::time (nullptr);

    // Leaves room for the directory plus the fixed name parts and three numbers. Seconds 1000, pid
    // 42 and sequence 3 give "<dir>/crash_1000_42_3.txt".
    FixedText<maxDirectoryBytes + 96> path;
    path.append (directory, directoryLength);
    path.append ("/crash_");
    path.appendDecimal (now);
    path.appendChar ('_');
    path.appendDecimal ((long long) ::getpid());
    path.appendChar ('_');
    path.appendDecimal (sequence);
    path.append (".txt");
    if (path.overflowed)
        return false;

    // O_NOFOLLOW refuses to open through a link at the final name. O_TRUNC empties a file left by
    // an earlier report with the same name. O_CLOEXEC keeps the descriptor out of any exec.
    const int fd = ::open (path.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;

    // Every line is attempted even after an earlier failure. Putting "&& ok" after the call means
    // the call is never short-circuited away; ok only gathers the failures.
    bool ok = writeLine (fd, "=== Tonehaven Crash Report ===", "");
    ok = writeLine (fd, "version: ", UpdateChecker::buildVersion) && ok;
    ok = writeLine (fd, "os: ", ServiceEndpoints::builtInPlatformTagUtf8()) && ok;

    FixedText<64> timestamp;
    timestamp.append ("timestamp: ");
    timestamp.appendDecimal (now);
    timestamp.appendChar ('\n');
    ok = writeLine (fd, timestamp) && ok;

    constexpr int executableCapacity = 4096;
    char executable[executableCapacity];
    // readlink does not terminate its output, so the returned length is what bounds the copy.
    const auto executableLength = ::readlink ("/proc/self/exe", executable, sizeof (executable));
    // A full buffer may hold a cut path: such a line is left out like a missing one.
    if (executableLength > 0 && executableLength < (ssize_t) executableCapacity)
    {
        FixedText<executableCapacity + 16> host;
        host.append ("host: ");
        host.append (executable, (int) executableLength);
        host.appendChar ('\n');
        ok = writeLine (fd, host) && ok;
    }

    FixedText<96> cause;
    // A signal takes precedence; the hex exception code is written only when signal is 0.
    if (signal != 0)
    {
        cause.append ("signal: ");
        cause.appendDecimal (signal);
        cause.append (" (");
        cause.append (signalName (signal));
        cause.append (")\n");
    }
    else if (exceptionCode != 0)
    {
        cause.append ("exception_code: 0x");
        cause.appendHex (exceptionCode);
        cause.appendChar ('\n');
    }
    else
    {
        cause.append ("signal: uncaught\n");
    }
    ok = writeLine (fd, cause) && ok;

    if (faultAddress != 0)
    {
        FixedText<64> fault;
        fault.append ("fault_address: 0x");
        fault.appendHex (faultAddress);
        fault.appendChar ('\n');
        ok = writeLine (fd, fault) && ok;
    }

    ok = writeLine (fd, "---", "") && ok;
    // The file is closed even when lines failed, and a failing close also makes the result false.
    return ::close (fd) == 0 && ok;
}
}
