// The program on a desktop with no audio server at all (an ALSA-only one): its fallback
// to JACK must join a running JACK server only. Asked for a client, libjack otherwise
// starts a server of its own, which would take the sound card from under the desktop.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace varnolet {
namespace {

using Clock = std::chrono::steady_clock;

struct ProcessEntry {
    pid_t pid;
    pid_t parent;
    std::string name;
};

std::vector<ProcessEntry> Processes() {
    std::vector<ProcessEntry> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto open = text.find('(');
        const auto close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        found.push_back({static_cast<pid_t>(std::stoi(pid)), parent, text.substr(open + 1, close - open - 1)});
    }
    return found;
}

// Names of the JACK servers among this process's descendants.
std::vector<std::string> JackServersUnderUs(const std::vector<ProcessEntry>& processes) {
    std::vector<std::string> servers;
    for (const ProcessEntry& process : processes) {
        if (process.name != "jackd" && process.name != "jackdbus") continue;
        for (pid_t up = process.parent; up > 1;) {
            if (up == getpid()) {
                servers.push_back(process.name + " (pid " + std::to_string(process.pid) + ")");
                break;
            }
            pid_t next = 0;
            for (const ProcessEntry& other : processes) {
                if (other.pid == up) next = other.parent;
            }
            up = next;
        }
    }
    return servers;
}

TEST(JackFallback, StartsNoJackServerOfItsOwn) {
    char pattern[] = "/tmp/varnolet-jack-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string home = pattern;
    // The server libjack would start is the one named in ~/.jackdrc: here a stand-in that
    // says it was started and stays a while, so it is seen however briefly the open lasts.
    const std::string marker = home + "/started";
    {
        std::ofstream script(home + "/jackd");
        script << "#!/bin/sh\necho \"$0 $*\" >> '" << marker << "'\nsleep 5\n";
    }
    ASSERT_EQ(chmod((home + "/jackd").c_str(), 0755), 0);
    std::ofstream(home + "/.jackdrc") << home << "/jackd -d dummy\n";

    // A server started by libjack leaves its parent at once: it stays ours to see.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        dup2(output[1], STDERR_FILENO);
        // No PipeWire, no PulseAudio, no session bus; and the user has not said whether
        // JACK may start (the tests' own environment says it may not).
        const std::vector<std::string> environment = {
            "PATH=/usr/bin:/bin", "HOME=" + home, "XDG_RUNTIME_DIR=" + home,
            "PULSE_SERVER=unix:" + home + "/no-pulseaudio", "PIPEWIRE_REMOTE=" + home + "/no-pipewire",
            "QT_QPA_PLATFORM=offscreen", "LANG=C.UTF-8"};
        std::vector<char*> envp;
        for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(VARNOLET_PROGRAM), nullptr};
        if (chdir(home.c_str()) != 0) _exit(126);
        execve(VARNOLET_PROGRAM, argv, envp.data());
        _exit(127);
    }
    close(output[1]);

    // Watched from the start until every output has been tried (the program says so in
    // its cause line), a few milliseconds at a time.
    std::string said;
    std::vector<std::string> seen;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (said.find("no audio server answered") == std::string::npos || said.find('\n') == std::string::npos) {
        if (Clock::now() > deadline) break;
        for (const std::string& server : JackServersUnderUs(Processes())) seen.push_back(server);
        pollfd ready{output[0], POLLIN, 0};
        if (poll(&ready, 1, 5) > 0) {
            char buffer[512];
            const ssize_t got = read(output[0], buffer, sizeof(buffer));
            if (got <= 0) break;
            said.append(buffer, static_cast<std::size_t>(got));
        }
    }
    for (const std::string& server : JackServersUnderUs(Processes())) seen.push_back(server);
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    close(output[0]);

    EXPECT_NE(said.find("JACK"), std::string::npos) << "the fallback to JACK was tried: " << said;
    EXPECT_TRUE(seen.empty()) << "a JACK server ran under the program: " << seen.front();
    EXPECT_FALSE(std::filesystem::exists(marker)) << "libjack started the server of ~/.jackdrc";

    // Whatever was started is ended, by its id (a stand-in's sleep comes to us when
    // the stand-in ends).
    for (int round = 0; round < 2; ++round) {
        for (const ProcessEntry& process : Processes()) {
            if (process.parent == getpid()) {
                kill(process.pid, SIGKILL);
                waitpid(process.pid, nullptr, 0);
            }
        }
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace varnolet
