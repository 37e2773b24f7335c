#pragma once

/** What a job or connection of the chat client serves: a chat turn (ended by a new turn), an
    audio upload (ended only by its own cancel flag or by shutdown) or background work such as a
    title (ended only by shutdown). */
enum class ChatWorkKind
{
    Chat,
    Upload,
    Background
};
