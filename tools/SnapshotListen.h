#pragma once

#include "SnapshotAttachments.h"

/** The Listen states of the snapshot tool: the capture running with its time and meter, the
    recording being measured after the stop, and the recording attached with its picture. Audio
    is played through the editor's processor in host-sized blocks, as a host would. */
namespace SnapshotListen
{
    std::vector<SnapshotAttachments::NamedState> makeStates();
}
