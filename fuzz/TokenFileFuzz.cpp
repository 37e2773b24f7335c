// Token files in the secrets folder. First byte even: the rest is a secret's file as found on
// disk (THS2, THS1, the legacy layout or anything else) and is read back by the store. First byte
// odd: the rest, as text, is written by the store and must read back unchanged.
#include "FuzzSupport.h"
#include "account/SecureTokenStore.h"
#include "base/Utf8Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const bool ready = []
    {
        // The key must not depend on the machine the fuzzer runs on, so seeds read the same.
        const auto machineId = fuzzScratch().getChildFile ("machine-id");
        machineId.replaceWithText ("0123456789abcdef0123456789abcdef\n");
        SecureTokenStore::setMachineIdFileForTesting (machineId);
        return true;
    }();
    (void) ready;

    const bool written = size > 0 && (data[0] & 1) != 0;
    const auto* body = size > 0 ? data + 1 : data;
    const auto bodySize = size > 0 ? size - 1 : 0;

    if (! written)
    {
        const auto file = SecureTokenStore::fileFor ("access_token");
        file.getParentDirectory().createDirectory();
        file.replaceWithData (body, bodySize);

        const auto lookup = SecureTokenStore::getSecretStatus ("access_token");
        const bool current = bodySize >= 12 && std::memcmp (body, "THS2", 4) == 0;
        // Only the current layout's digest stands in for the token check.
        if (lookup.status == SecureTokenStore::Status::found && ! current && ! SecureTokenStore::looksLikeToken (lookup.text))
            std::abort();
        if (lookup.status != SecureTokenStore::Status::found && lookup.text.isNotEmpty())
            std::abort();
        return 0;
    }

    const auto value = Utf8Text::fromBytes (body, bodySize);
    if (! SecureTokenStore::setSecret ("refresh_token", value))
        std::abort();
    const auto lookup = SecureTokenStore::getSecretStatus ("refresh_token");
    const auto expected = value.isEmpty() ? SecureTokenStore::Status::missing : SecureTokenStore::Status::found;
    if (lookup.status != expected || lookup.text != value)
        std::abort();
    return 0;
}
