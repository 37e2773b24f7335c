/*
 * Checks on Linux whether a service host can be reached without sending a packet. splitOrigin
 * turns an origin into a host and port. isReachable resolves them with the asynchronous
 * getaddrinfo_a while polling a stop callback, and hasRoute asks the routing table through a
 * connected datagram socket for each address found.
 */
#include "service/ReachabilityProbe.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace ReachabilityProbe
{
    bool splitOrigin (const juce::String& origin, juce::String& host, int& port)
    {
        const auto scheme = origin.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
        auto rest = origin.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);
        if (rest.isEmpty() || (scheme != "http" && scheme != "https"))
            return false;

        port = scheme == "https" ? 443 : 80;
        if (rest.startsWithChar ('['))
        {
            host = rest.fromFirstOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false);
            rest = rest.fromFirstOccurrenceOf ("]", false, false);
            if (rest.startsWithChar (':'))
                port = rest.substring (1).getIntValue();
        }
        else
        {
            host = rest.upToFirstOccurrenceOf (":", false, false);
            if (rest.containsChar (':'))
                port = rest.fromFirstOccurrenceOf (":", false, false).getIntValue();
        }
        return host.isNotEmpty() && port > 0 && port < 65536;
    }

    namespace
    {
        bool hasRoute (const addrinfo* list)
        {
            // Each resolved address is tried in turn and the first with a route decides; families
            // whose socket cannot be opened are skipped.
            for (auto* a = list; a != nullptr; a = a->ai_next)
            {
                const int fd = ::socket (a->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                if (fd < 0)
                    continue;
                // Connecting a datagram socket only asks the routing table; nothing is sent.
                const bool routed = ::connect (fd, a->ai_addr, a->ai_addrlen) == 0;
                ::close (fd);
                if (routed)
                    return true;
            }
            return false;
        }
    }

    bool isReachable (const juce::String& host, int port, const std::function<bool()>& shouldStop)
    {
        // The request lives on the heap: when we stop before the resolver is done it is left to
        // the resolver, which still writes into it.
        struct Request
        {
            std::string name, service;
            addrinfo hints {};
            gaicb cb {};
        };
        auto* r = new Request();
        r->name = host.toStdString();
        r->service = std::to_string (port);
        // Asking only for datagram entries matches the sockets hasRoute opens.
        r->hints.ai_socktype = SOCK_DGRAM;
        r->cb.ar_name = r->name.c_str();
        r->cb.ar_service = r->service.c_str();
        r->cb.ar_request = &r->hints;
        gaicb* list[] = { &r->cb };

        if (::getaddrinfo_a (GAI_NOWAIT, list, 1, nullptr) != 0)
        {
            delete r;
            return false;
        }

        // Polls every 20 ms, so a stop request is honoured within about that time even while a
        // name server is slow.
        while (::gai_error (&r->cb) == EAI_INPROGRESS)
        {
            if (shouldStop())
            {
                if (::gai_cancel (&r->cb) == EAI_CANCELED)
                    delete r;
                return false; // otherwise the resolver still owns it
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        const bool reachable = ::gai_error (&r->cb) == 0 && hasRoute (r->cb.ar_result);
        if (r->cb.ar_result != nullptr)
            ::freeaddrinfo (r->cb.ar_result);
        delete r;
        return reachable;
    }
}
