/*
 * Asks the sound server for its defaults, devices and streams and copies the answers into plain
 * structs. Each fetch puts a read record on its own stack, starts a libpulse query with that
 * record as callback data and blocks in await() while the callbacks fill it in. They copy
 * everything they keep, because libpulse's info structs last only for the call. A failed read
 * comes back as an absent value, which differs from a list that is merely empty.
 */
#include "Platform/Audio/PulseSnapshot.hpp"

#include "Platform/Audio/PulseLibrary.hpp"

#include <charconv>
#include <cstring>

namespace kavrel {

namespace {

// A missing list, a missing key and a value that is not text all give an empty string. The text is
// copied because the pointer belongs to the property list.
std::string property(const pa_proplist* list, const char* key) {
    const char* value = list != nullptr ? pulse().pa_proplist_gets(list, key) : nullptr;
    return value != nullptr ? value : "";
}

// Collects one list. Callbacks reach it through a void pointer and cast it back, so Item must be
// the type the callback expects; the compiler cannot catch a mismatch.
template <typename Item>
struct ListRead {
    PulseConnection* connection = nullptr;
    std::vector<Item> items;
    bool failed = false;
};

/// The fields sources and sinks share.
template <typename Info>
AudioDeviceInfo describeDevice(const Info& info) {
    AudioDeviceInfo device;
    device.index = info.index;
    device.name = info.name != nullptr ? info.name : "";
    device.description = info.description != nullptr ? info.description : device.name;
    device.channels = info.sample_spec.channels;
    device.sampleRate = static_cast<int>(info.sample_spec.rate);
    // The size libpulse names for a printed map. The result is text such as
    // "front-left,front-right", the form pa_channel_map_parse reads back.
    char map[PA_CHANNEL_MAP_SNPRINT_MAX];
    device.channelMap = pulse().pa_channel_map_snprint(map, sizeof map, &info.channel_map);
    device.bus = property(info.proplist, PA_PROP_DEVICE_BUS);
    device.deviceClass = property(info.proplist, PA_PROP_DEVICE_CLASS);
    // PipeWire's null devices carry no class: they are what PulseAudio calls abstract.
    if (device.deviceClass.empty() && property(info.proplist, "factory.name") == "support.null-audio-sink") {
        device.deviceClass = "abstract";
    }
    return device;
}

/// One entry of a list read (or its end): true when `info` holds an entry to take.
template <typename Item, typename Info>
bool takeEntry(ListRead<Item>* read, const Info* info, int eol) {
    // libpulse passes 0 with each entry, a positive value after the last one and a negative value
    // on an error.
    if (eol < 0) {
        read->failed = true;
    }
    // The waiting thread is woken at the end or on an error, not for each entry taken.
    if (eol != 0 || info == nullptr) {
        read->connection->signal();
        return false;
    }
    return true;
}

void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* read = static_cast<ListRead<AudioDeviceInfo>*>(userdata);
    if (!takeEntry(read, info, eol)) {
        return;
    }
    AudioDeviceInfo device = describeDevice(*info);
    // A real input has no sink to monitor and leaves the field unset, which is what
    // microphoneNamed() tests.
    if (info->monitor_of_sink != PA_INVALID_INDEX) {
        device.monitorOfSink = info->monitor_of_sink;
    }
    read->items.push_back(std::move(device));
}

void onSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* read = static_cast<ListRead<AudioDeviceInfo>*>(userdata);
    if (!takeEntry(read, info, eol)) {
        return;
    }
    AudioDeviceInfo device = describeDevice(*info);
    device.monitorSourceName = info->monitor_source_name != nullptr ? info->monitor_source_name : "";
    read->items.push_back(std::move(device));
}

void onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
    auto* read = static_cast<ListRead<PlaybackStreamInfo>*>(userdata);
    if (!takeEntry(read, info, eol)) {
        return;
    }
    PlaybackStreamInfo stream;
    stream.index = info->index;
    stream.sinkIndex = info->sink;
    stream.applicationName = property(info->proplist, PA_PROP_APPLICATION_NAME);
    stream.applicationId = property(info->proplist, PA_PROP_APPLICATION_ID);
    stream.processBinary = property(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    const std::string pid = property(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    int value = 0;
    // The process id arrives as text: "1234" becomes 1234. Text that does not start with a number,
    // or one too large for an int, leaves processId at its default.
    if (!pid.empty() && std::from_chars(pid.data(), pid.data() + pid.size(), value).ec == std::errc{}) {
        stream.processId = value;
    }
    read->items.push_back(std::move(stream));
}

void onSourceOutput(pa_context*, const pa_source_output_info* info, int eol, void* userdata) {
    auto* read = static_cast<ListRead<RecordStreamInfo>*>(userdata);
    if (!takeEntry(read, info, eol)) {
        return;
    }
    RecordStreamInfo stream;
    stream.index = info->index;
    stream.sourceIndex = info->source;
    stream.corked = info->corked != 0;
    stream.applicationName = property(info->proplist, PA_PROP_APPLICATION_NAME);
    stream.processBinary = property(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    const std::string pid = property(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    int value = 0;
    if (!pid.empty() && std::from_chars(pid.data(), pid.data() + pid.size(), value).ec == std::errc{}) {
        stream.processId = value;
    }
    read->items.push_back(std::move(stream));
}

// The counterpart of ListRead for a query with a single answer. It needs no failure flag: defaults
// stays absent when the server gave no information.
struct ServerRead {
    PulseConnection* connection = nullptr;
    std::optional<AudioServerDefaults> defaults;
};

void onServer(pa_context*, const pa_server_info* info, void* userdata) {
    auto* read = static_cast<ServerRead*>(userdata);
    if (info != nullptr) {
        read->defaults = AudioServerDefaults{info->default_sink_name != nullptr ? info->default_sink_name : "",
                                             info->default_source_name != nullptr ? info->default_source_name : ""};
    }
    // Signalled without information too, since this callback gets no further call that could wake
    // the waiting thread.
    read->connection->signal();
}

}  // namespace

// The pointer leads into this snapshot's own vector: it ends with the snapshot or with a change to
// the list. Null when no sink has the name.
const AudioDeviceInfo* PulseSnapshot::sinkNamed(const std::string& name) const {
    for (const auto& sink : sinks) {
        if (sink.name == name) {
            return &sink;
        }
    }
    return nullptr;
}

// Matches the server's number, not the position in the list: with sinks numbered 40 and 57, asking
// for 57 gives the second. A playback stream's sinkIndex is such a number.
const AudioDeviceInfo* PulseSnapshot::sinkNumbered(std::uint32_t index) const {
    for (const auto& sink : sinks) {
        if (sink.index == index) {
            return &sink;
        }
    }
    return nullptr;
}

std::optional<AudioServerDefaults> PulseSnapshot::fetchDefaults(PulseConnection& connection) {
    if (!connection.ensureConnected()) {
        return std::nullopt;
    }
    ServerRead read{&connection, std::nullopt};
    if (!connection.await(pulse().pa_context_get_server_info(connection.context(), &onServer, &read))) {
        return std::nullopt;
    }
    // Still absent when the query completed but brought no information.
    return read.defaults;
}

namespace {
/// Runs one list read to its end; absent when it failed.
template <typename Item, typename Start>
std::optional<std::vector<Item>> readList(PulseConnection& connection, Start start) {
    if (!connection.ensureConnected()) {
        return std::nullopt;
    }
    ListRead<Item> read{&connection, {}, false};
    // Both checks are needed: a query can run to its end and still have reported an error through
    // its callback.
    if (!connection.await(start(connection.context(), &read)) || read.failed) {
        return std::nullopt;
    }
    // A member of a local is not moved by itself on return; without the move the whole list would
    // be copied.
    return std::move(read.items);
}
}  // namespace

std::optional<std::vector<AudioDeviceInfo>> PulseSnapshot::fetchSources(PulseConnection& connection) {
    return readList<AudioDeviceInfo>(connection, [](pa_context* context, void* read) {
        return pulse().pa_context_get_source_info_list(context, &onSource, read);
    });
}

std::optional<std::vector<AudioDeviceInfo>> PulseSnapshot::fetchSinks(PulseConnection& connection) {
    return readList<AudioDeviceInfo>(connection, [](pa_context* context, void* read) {
        return pulse().pa_context_get_sink_info_list(context, &onSink, read);
    });
}

std::optional<std::vector<PlaybackStreamInfo>> PulseSnapshot::fetchPlaybackStreams(PulseConnection& connection) {
    return readList<PlaybackStreamInfo>(connection, [](pa_context* context, void* read) {
        return pulse().pa_context_get_sink_input_info_list(context, &onSinkInput, read);
    });
}

// Not part of fetch(): a caller that wants the record streams asks for them here.
std::optional<std::vector<RecordStreamInfo>> PulseSnapshot::fetchRecordStreams(PulseConnection& connection) {
    return readList<RecordStreamInfo>(connection, [](pa_context* context, void* read) {
        return pulse().pa_context_get_source_output_info_list(context, &onSourceOutput, read);
    });
}

// Each read runs only if the one before it succeeded, so the single check on streams vouches for
// all four values taken below. If the sinks fail, for example, the streams are never asked for.
// These are separate queries and the server may change between them: a stream can name a sink that
// is not in the list, and sinkNumbered() then gives null.
std::optional<PulseSnapshot> PulseSnapshot::fetch(PulseConnection& connection) {
    auto defaults = fetchDefaults(connection);
    auto sources = defaults ? fetchSources(connection) : std::nullopt;
    auto sinks = sources ? fetchSinks(connection) : std::nullopt;
    auto streams = sinks ? fetchPlaybackStreams(connection) : std::nullopt;
    if (!streams) {
        return std::nullopt;
    }
    return PulseSnapshot{std::move(*defaults), std::move(*sources), std::move(*sinks), std::move(*streams)};
}

const AudioDeviceInfo* PulseSnapshot::microphoneNamed(const std::string& name) const {
    for (const auto& source : sources) {
        // A matching name is not enough: a monitor, or a source without channels, is passed over,
        // and the result is null if nothing else matches.
        if (source.name == name && !source.monitorOfSink && source.channels > 0) {
            return &source;
        }
    }
    return nullptr;
}

}  // namespace kavrel
