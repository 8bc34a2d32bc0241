/*
 * Runs a private PulseAudio server and its parec clients as child processes for a test. Start
 * forks the server, polls its socket until a connection succeeds, then attaches a listener to the
 * sink's monitor; a recording is a second parec, whose output file is read back as floats. The
 * stored process ids tie the steps together: an id goes back to -1 once its child has been reaped,
 * and stopping or killing skips such ids. Failures to start come back as text, with the child's
 * log where it helps.
 */
#include "pulse_test_server.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace varnolet::testing_support {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Every wait here is bounded, so a broken audio stack fails a test instead of hanging it.
constexpr auto StartTimeout = 10s;
// Applies to one child at a time, so destroying a server with both parec clients can take up to
// about 9 s before the last SIGKILL.
constexpr auto StopTimeout = 3s;

// The end-to-end tests' harness, whose PulseAudio command line this server runs too.
constexpr const char* LiveHarness = VARNOLET_LIVE_HARNESS;

pid_t Spawn(const std::string& name, const std::vector<std::string>& arguments, const std::string& outputPath,
            const std::string& runtimeDirectory, const std::string& serverAddress) {
    // Everything the child needs is made before the fork: the test may have threads.
    std::vector<std::string> environment;
    // Old settings are left out instead of being followed by new ones, since a lookup in an
    // environment with duplicate names usually finds the first.
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        if (entry.starts_with("XDG_RUNTIME_DIR=") || entry.starts_with("HOME=") || entry.starts_with("PULSE_SERVER="))
            continue;
        environment.push_back(entry);
    }
    environment.push_back("XDG_RUNTIME_DIR=" + runtimeDirectory);
    environment.push_back("HOME=" + runtimeDirectory);
    if (!serverAddress.empty()) environment.push_back("PULSE_SERVER=" + serverAddress);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The pointers refer into the strings of environment, so it must not grow from here on.
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const std::string logPath = runtimeDirectory + "/" + name + ".log";

    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The child dies with the test, however the test ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Output starts afresh, but the log is appended to, because the listener and the recorder
    // share parec.log.
    const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (output >= 0) dup2(output, STDOUT_FILENO);
    if (log >= 0) dup2(log, STDERR_FILENO);
    execvpe(argv[0], argv.data(), envp.data());
    // Reached only when the exec failed. _exit skips the exit handlers and stdio buffers copied
    // from the test process.
    _exit(127);
}

// A true result also reaps the child, so it comes once per process; callers must then forget the
// pid.
bool Exited(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

// The guard matters: kill() with 0 or -1 would signal a whole process group or nearly all of the
// user's processes.
void Stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    const auto deadline = Clock::now() + StopTimeout;
    bool gone = Exited(pid);
    while (!gone && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        gone = Exited(pid);
    }
    if (!gone) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

// Connects instead of looking for the socket file, which can outlast a killed server. The zeroed
// address keeps the copied path terminated.
bool Accepts(const std::string& socketPath) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof(address.sun_path) - 1);
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
}

std::string ReadAll(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

bool PulseTestServer::Installed() {
    return std::system("command -v pulseaudio parec pactl /usr/bin/python3 >/dev/null 2>&1") == 0;
}

// Clients end before the server, and the directory goes last because it holds their logs and
// socket.
PulseTestServer::~PulseTestServer() {
    Stop(recorder_);
    Stop(listener_);
    Stop(server_);
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

std::string PulseTestServer::Start() {
    // A directory from an earlier start is kept, which is what keeps the address the same after
    // Kill().
    if (directory_.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnolet-pulse-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return "cannot make a runtime directory";
        directory_ = pattern;
        chmod(directory_.c_str(), 0700);
    }

    // The harness becomes the server (the same process, so Kill() reaches the server
    // itself), with its socket at SocketPath() and its state in the directory.
    server_ = Spawn("pulseaudio", {"/usr/bin/python3", LiveHarness, "pulseaudio", directory_, "--sink", SinkName},
                    "/dev/null", directory_, "");
    if (server_ < 0) return "cannot start pulseaudio";
    const auto deadline = Clock::now() + StartTimeout;
    while (Clock::now() < deadline) {
        if (Accepts(SocketPath())) return StartListener();
        if (Exited(server_)) {
            // The child is already reaped and its number may be reused, so a later Stop must not
            // signal it.
            server_ = -1;
            return "pulseaudio ended: " + ReadAll(directory_ + "/pulseaudio.log");
        }
        std::this_thread::sleep_for(20ms);
    }
    return "pulseaudio did not answer in time: " + ReadAll(directory_ + "/pulseaudio.log");
}

// Unlistened, a null sink takes its streams' data in blocks of two seconds, and closing
// a stream waits for the next block. A listener makes it keep time like a sound card.
std::string PulseTestServer::StartListener() {
    return StartRecorder({"parec", "--raw", "--format=u8", "--channels=1", "--rate=8000", "--latency-msec=5",
                          "--device=" + std::string(SinkName) + ".monitor"},
                         directory_ + "/listener.raw", listener_);
}

void PulseTestServer::Kill() {
    for (pid_t* pid : {&recorder_, &listener_, &server_}) {
        if (*pid <= 0) continue;
        kill(*pid, SIGKILL);
        waitpid(*pid, nullptr, 0);
        *pid = -1;
    }
}

std::string PulseTestServer::StartRecording(const std::string& path) {
    recordingPath_ = path;
    return StartRecorder({"parec", "--raw", "--format=float32le", "--channels=1",
                          "--rate=" + std::to_string(SampleRate), "--latency-msec=5",
                          "--device=" + std::string(SinkName) + ".monitor"},
                         path, recorder_);
}

// The pid goes straight into the caller's member, so after a timeout the destructor still stops
// the process.
std::string PulseTestServer::StartRecorder(const std::vector<std::string>& arguments, const std::string& path,
                                           pid_t& recorder) {
    recorder = Spawn("parec", arguments, path, directory_, Address());
    if (recorder < 0) return "cannot start parec";
    // An idle null sink may take a moment before its monitor delivers anything.
    const auto deadline = Clock::now() + StartTimeout;
    while (Clock::now() < deadline) {
        std::error_code ignored;
        // On an error file_size returns the largest value, which is above 0, so the error code has
        // to be checked too.
        if (std::filesystem::file_size(path, ignored) > 0 && !ignored) return "";
        if (Exited(recorder)) {
            recorder = -1;
            return "parec ended: " + ReadAll(directory_ + "/parec.log");
        }
        std::this_thread::sleep_for(10ms);
    }
    return "parec recorded nothing in time";
}

std::vector<float> PulseTestServer::StopRecording() {
    // parec must have ended before the file is read, or its last data could be missing.
    Stop(recorder_);
    const std::string bytes = ReadAll(recordingPath_);
    // The division drops an incomplete last sample: 10 bytes give 2 floats, and 8 bytes are
    // copied.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::copy_n(bytes.data(), samples.size() * sizeof(float), reinterpret_cast<char*>(samples.data()));
    return samples;
}

namespace {

// Lines of a pactl query that hold text, or -1 when pactl fails.
int CountLines(const std::string& address, const std::string& query, const std::string& text) {
    // The C locale keeps pactl's wording untranslated, which the search for "Corked: yes" relies
    // on.
    const std::string command = "LC_ALL=C PULSE_SERVER='" + address + "' pactl " + query + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    int lines = 0;
    std::string line;
    for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        // An empty text is found in any line, so such a query counts all lines.
        if (line.find(text) != std::string::npos) ++lines;
        line.clear();
    }
    return pclose(pipe) == 0 ? lines : -1;
}

}  // namespace

// The short list has one line per stream, corked ones included. The parec clients record, so they
// are source outputs and not counted here.
int PulseTestServer::PlayingStreams() const { return CountLines(Address(), "list short sink-inputs", ""); }

int PulseTestServer::CorkedStreams() const { return CountLines(Address(), "list sink-inputs", "Corked: yes"); }

}  // namespace varnolet::testing_support
