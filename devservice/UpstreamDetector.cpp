#include "devservice/UpstreamDetector.h"

#include "base/JsonText.h"

#include <httplib.h>

std::vector<int> UpstreamDetector::defaultPorts()
{
    // Ollama, llama.cpp's server (and many others), LM Studio.
    return { 11434, 8080, 1234 };
}

std::optional<juce::StringArray> UpstreamDetector::listModels (const juce::String& baseUrl, const juce::String& apiKey, int limitMs)
{
    auto base = baseUrl.trim().trimCharactersAtEnd ("/");
    const auto schemeEnd = base.indexOf ("://");
    const auto pathStart = schemeEnd >= 0 ? base.indexOfChar (schemeEnd + 3, '/') : -1;
    const auto origin = pathStart >= 0 ? base.substring (0, pathStart) : base;
    const auto path = (pathStart >= 0 ? base.substring (pathStart) : juce::String()) + "/models";

    httplib::Client client (origin.toStdString());
    if (! client.is_valid())
        return std::nullopt;
    // limitMs is split into whole seconds and leftover microseconds, so 300 ms becomes 0 s and
    // 300000 µs. The connection, read and write timeouts each get that limit.
    const auto seconds = (time_t) (limitMs / 1000);
    const auto micros = (time_t) ((limitMs % 1000) * 1000);
    client.set_connection_timeout (seconds, micros);
    client.set_read_timeout (seconds, micros);
    client.set_write_timeout (seconds, micros);

    httplib::Headers headers;
    if (apiKey.isNotEmpty())
        headers.emplace ("Authorization", ("Bearer " + apiKey).toStdString());

    auto result = client.Get (path.toStdString(), headers);
    if (! result || result->status != 200)
        return std::nullopt;

    const auto list = JsonText::parse (juce::String::fromUTF8 (result->body.data(), (int) result->body.size()));
    auto* data = list["data"].getArray();
    if (data == nullptr)
        return std::nullopt;

    juce::StringArray models;
    // Entries without a non-blank string id are skipped. A valid "data" array with no usable ids
    // still counts as an answer and returns an empty list.
    for (auto& entry : *data)
        if (entry["id"].isString() && entry["id"].toString().trim().isNotEmpty())
            models.add (entry["id"].toString().trim());
    return models;
}

std::optional<UpstreamDetector::Found> UpstreamDetector::detect (const std::vector<int>& ports, int limitMs, int skipPort)
{
    for (auto port : ports)
    {
        // The caller's own port and numbers outside 1–65535 are skipped without a request.
        if (port == skipPort || port <= 0 || port > 65535)
            continue;
        const auto base = "http://127.0.0.1:" + juce::String (port) + "/v1";
        if (auto models = listModels (base, {}, limitMs))
            return Found { base, *models };
    }
    return std::nullopt;
}
