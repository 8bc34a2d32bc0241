#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace varnolet::testing_support {

// A PulseAudio server of the test's own, in its own runtime directory, playing into a
// null sink whose monitor can be recorded. Stopped when destroyed.
class PulseTestServer {
public:
    static constexpr const char* SinkName = "nullsink";
    static constexpr int SampleRate = 44100;

    // Whether the server and its command-line clients are installed.
    static bool Installed();

    PulseTestServer() = default;
    PulseTestServer(const PulseTestServer&) = delete;
    PulseTestServer& operator=(const PulseTestServer&) = delete;
    ~PulseTestServer();

    // Empty when the server accepts connections, otherwise what went wrong. After Kill(),
    // starts the server again at the same address.
    std::string Start();
    // Ends the server at once, as a crash or an update does.
    void Kill();

    // What PULSE_SERVER is set to for a client to reach this server.
    std::string Address() const { return "unix:" + SocketPath(); }
    const std::string& RuntimeDirectory() const { return directory_; }

    // Records the sink's monitor as mono 32-bit floats into path until StopRecording().
    // Empty when the first data has arrived, otherwise what went wrong.
    std::string StartRecording(const std::string& path);
    std::vector<float> StopRecording();

    // Streams playing into the server right now, and how many of those are stopped (corked).
    int PlayingStreams() const;
    int CorkedStreams() const;

private:
    std::string SocketPath() const { return directory_ + "/native"; }
    std::string StartListener();
    std::string StartRecorder(const std::vector<std::string>& arguments, const std::string& path, pid_t& recorder);

    std::string directory_;
    pid_t server_ = -1;
    pid_t listener_ = -1;
    pid_t recorder_ = -1;
    std::string recordingPath_;
};

}  // namespace varnolet::testing_support
