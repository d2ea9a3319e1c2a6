/*
 * Plays a fixed run of samples through one JACK output port. The constructor opens and activates
 * the client, after which JACK calls process() from its own thread; play() and the position reach
 * it through atomics. Connections can be made before play(), as the port carries silence until
 * then.
 */
#include "tests/standalone/JackDiPlayer.h"

#include <jack/jack.h>

#include <algorithm>
#include <cstring>

namespace vandrel::test
{
JackDiPlayer::JackDiPlayer(const std::string& serverName, std::vector<float> toPlay)
    : samples(std::move(toPlay))
{
    jack_status_t status {};
    client = jack_client_open("vandrel_di_player",
                              static_cast<jack_options_t>(JackServerName | JackNoStartServer), &status,
                              serverName.c_str());
    if (client == nullptr)
        return;

    output = jack_port_register(client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    // The port and callback are set up before activation, since cycles may begin at once. On
    // failure client goes back to null, so isOpen() is false and the destructor does not close it
    // twice.
    if (output == nullptr || jack_set_process_callback(client, &JackDiPlayer::process, this) != 0
        || jack_activate(client) != 0)
    {
        jack_client_close(client);
        client = nullptr;
    }
}

JackDiPlayer::~JackDiPlayer()
{
    if (client != nullptr)
    {
        jack_deactivate(client);
        jack_client_close(client);
    }
}

bool JackDiPlayer::connectOnlyTo(const std::string& inputPort)
{
    if (client == nullptr)
        return false;

    if (const char** sources
        = jack_port_get_all_connections(client, jack_port_by_name(client, inputPort.c_str())))
    {
        for (const char** source = sources; *source != nullptr; ++source)
            jack_disconnect(client, *source, inputPort.c_str());
        jack_free(sources);
    }
    return jack_connect(client, jack_port_name(output), inputPort.c_str()) == 0;
}

int JackDiPlayer::process(unsigned int numFrames, void* argument)
{
    auto& player = *static_cast<JackDiPlayer*>(argument);
    auto* out = static_cast<float*>(jack_port_get_buffer(player.output, numFrames));
    std::fill(out, out + numFrames, 0.0f);
    if (!player.playing.load())
        return 0;

    const auto start = player.position.load();
    // With 1000 samples, 256 frames and start at 768, count is 232 and the rest stays silent; at
    // 1000 it is 0.
    const auto count
        = std::min<std::size_t>(numFrames, player.samples.size() - std::min(start, player.samples.size()));
    std::copy_n(player.samples.data() + start, count, out);
    player.position.store(start + count);
    return 0;
}
} // namespace vandrel::test
