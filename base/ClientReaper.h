#pragma once

#include "base/SharedWorkerServices.h"

#include <functional>
#include <memory>

/** Deletes clients on the clean-up pool, so that the thread that lets go of a client (usually the
    host's message thread during plug-in teardown) never waits for the client's network jobs. */
struct ClientReaper
{
    template <typename Client>
    static void reap (std::unique_ptr<Client> client)
    {
        if (client == nullptr)
            return;

        // std::function needs a copyable callable, so the client travels as a shared pointer
        // that only this closure holds: moved in, so that the clean-up job, which may finish
        // before this returns, always drops the last reference.
        std::shared_ptr<Client> owned (std::move (client));
        reapImpl ([owned = std::move (owned)]() mutable { owned.reset(); });
    }

    static void reapImpl (std::function<void()> deleteClient)
    {
        SharedWorkerServices::runCleanup (std::move (deleteClient));
    }
};
