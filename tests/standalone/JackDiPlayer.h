#pragma once

#include <atomic>
#include <string>
#include <vector>

struct _jack_client;
struct _jack_port;

namespace vandrel::test
{
/** A JACK client of the test's own that plays a DI track into another client's input
    port, once, sample for sample from the cycle after play() is called. */
class JackDiPlayer
{
public:
    JackDiPlayer(const std::string& serverName, std::vector<float> samples);
    ~JackDiPlayer();

    JackDiPlayer(const JackDiPlayer&) = delete;
    JackDiPlayer& operator=(const JackDiPlayer&) = delete;

    bool isOpen() const noexcept { return client != nullptr; }

    /** Connects the player's output to the port, and that port to nothing else. */
    bool connectOnlyTo(const std::string& inputPort);

    void play() noexcept { playing.store(true); }
    std::size_t framesPlayed() const noexcept { return position.load(); }
    bool finished() const noexcept { return position.load() >= samples.size(); }

private:
    static int process(unsigned int numFrames, void* player);

    _jack_client* client = nullptr;
    _jack_port* output = nullptr;
    std::vector<float> samples;
    std::atomic<bool> playing { false };
    std::atomic<std::size_t> position { 0 };
};
} // namespace vandrel::test
