// A winmm.dll of our own, put beside varnolet.exe under wine: it offers a few MIDI
// outputs, the GS synthesizer among them but not first, and writes every call the
// program makes, with the performance counter's time in microseconds, to
// winmm-calls.log beside itself. The timer and sound functions the exe also imports
// are served too, so that the program runs as it would over the real one.
#define _WINMM_  // the functions below are this DLL's own, not imported
#include <windows.h>
#include <mmsystem.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>

namespace {

// The GS synthesizer comes after names that only nearly match it.
constexpr const char* DeviceNames[] = {
    "Stand-in MIDI Out",
    "microsoft gs wavetable synth",
    "Microsoft GS Wavetable Synth 2",
    "Microsoft GS Wavetable Synt",
    "Microsoft GS Wavetable Synth",
    "Stand-in MIDI Out 2",
};
constexpr UINT DeviceCount = std::size(DeviceNames);

CRITICAL_SECTION logLock;
HANDLE logFile = INVALID_HANDLE_VALUE;
LARGE_INTEGER counterFrequency;

long long Microseconds() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart / counterFrequency.QuadPart * 1000000 +
           now.QuadPart % counterFrequency.QuadPart * 1000000 / counterFrequency.QuadPart;
}

void OpenLog(HMODULE self) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    wchar_t* slash = wcsrchr(path, L'\\');
    if (slash == nullptr || slash + 16 >= path + MAX_PATH) return;
    wcscpy(slash + 1, L"winmm-calls.log");
    logFile = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// One line a call: "<microseconds> <thread> <call> <arguments> -> <result>".
void Log(const char* format, ...) {
    char line[256];
    int used = std::snprintf(line, sizeof line, "%lld %lu ", Microseconds(), GetCurrentThreadId());
    va_list arguments;
    va_start(arguments, format);
    used += std::vsnprintf(line + used, sizeof line - used - 1, format, arguments);
    va_end(arguments);
    if (used > static_cast<int>(sizeof line) - 2) used = sizeof line - 2;
    line[used++] = '\n';
    EnterCriticalSection(&logLock);
    DWORD written = 0;
    if (logFile != INVALID_HANDLE_VALUE) WriteFile(logFile, line, used, &written, nullptr);
    LeaveCriticalSection(&logLock);
}

// An open output: its handle is the address of its entry.
struct OpenOutput {
    UINT deviceId;
    bool open;
};
OpenOutput outputs[DeviceCount];

OpenOutput* Output(HMIDIOUT handle) {
    for (OpenOutput& output : outputs) {
        if (reinterpret_cast<HMIDIOUT>(&output) == handle && output.open) return &output;
    }
    return nullptr;
}

struct Timer {
    HANDLE queueTimer;
    LPTIMECALLBACK callback;
    DWORD_PTR user;
    UINT flags;
};
std::map<UINT, Timer> timers;  // under logLock
UINT lastTimerId = 0;
thread_local bool inTimerCallback = false;

void CALLBACK TimerFired(void* parameter, BOOLEAN) {
    const UINT id = static_cast<UINT>(reinterpret_cast<UINT_PTR>(parameter));
    EnterCriticalSection(&logLock);
    const auto found = timers.find(id);
    const bool known = found != timers.end();
    const Timer timer = known ? found->second : Timer{};
    LeaveCriticalSection(&logLock);
    if (!known) return;
    if (timer.flags & TIME_CALLBACK_EVENT_SET) {
        SetEvent(reinterpret_cast<HANDLE>(timer.user));
    } else if (timer.flags & TIME_CALLBACK_EVENT_PULSE) {
        PulseEvent(reinterpret_cast<HANDLE>(timer.user));
    } else if (timer.callback != nullptr) {
        inTimerCallback = true;
        timer.callback(id, 0, timer.user, 0, 0);
        inTimerCallback = false;
    }
}

// A slow device, when the process asks for one: VARNOLET_STAND_IN_NOTE_OFF_MS in its
// environment, read at each call, is how long a note-off (0x8n, or 0x9n with velocity
// 0) takes to return, as a driver busy with it would.
DWORD NoteOffDelayMs() {
    char value[16];
    const DWORD length = GetEnvironmentVariableA("VARNOLET_STAND_IN_NOTE_OFF_MS", value, sizeof value);
    if (length == 0 || length >= sizeof value) return 0;
    return std::strtoul(value, nullptr, 10);
}

bool IsNoteOff(DWORD message) {
    const DWORD status = message & 0xf0;
    return status == 0x80 || (status == 0x90 && ((message >> 16) & 0x7f) == 0);
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        InitializeCriticalSection(&logLock);
        QueryPerformanceFrequency(&counterFrequency);
        OpenLog(self);
        Log("loaded");
    }
    return TRUE;
}

UINT WINAPI midiOutGetNumDevs() {
    Log("midiOutGetNumDevs -> %u", DeviceCount);
    return DeviceCount;
}

MMRESULT WINAPI midiOutGetDevCapsA(UINT_PTR deviceId, LPMIDIOUTCAPSA caps, UINT capsSize) {
    MMRESULT result = MMSYSERR_NOERROR;
    if (deviceId >= DeviceCount) {
        result = MMSYSERR_BADDEVICEID;
    } else if (caps == nullptr || capsSize < sizeof(MIDIOUTCAPSA)) {
        result = MMSYSERR_INVALPARAM;
    } else {
        MIDIOUTCAPSA filled{};
        filled.wMid = 1;  // MM_MICROSOFT
        filled.wTechnology = MOD_SWSYNTH;
        filled.wVoices = 32;
        filled.wNotes = 32;
        filled.wChannelMask = 0xffff;
        std::strncpy(filled.szPname, DeviceNames[deviceId], sizeof filled.szPname - 1);
        *caps = filled;
    }
    Log("midiOutGetDevCapsA %llu -> %u", static_cast<unsigned long long>(deviceId), result);
    return result;
}

MMRESULT WINAPI midiOutOpen(LPHMIDIOUT midiOut, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
    MMRESULT result = MMSYSERR_NOERROR;
    if (midiOut == nullptr) {
        result = MMSYSERR_INVALPARAM;
    } else if (deviceId >= DeviceCount) {
        result = MMSYSERR_BADDEVICEID;
    } else if (outputs[deviceId].open) {
        result = MMSYSERR_ALLOCATED;
    } else {
        outputs[deviceId] = {deviceId, true};
        *midiOut = reinterpret_cast<HMIDIOUT>(&outputs[deviceId]);
    }
    Log("midiOutOpen %u callback %llu instance %llu flags %lu -> %u handle %p", deviceId,
        static_cast<unsigned long long>(callback), static_cast<unsigned long long>(instance), flags, result,
        result == MMSYSERR_NOERROR ? static_cast<void*>(*midiOut) : nullptr);
    return result;
}

MMRESULT WINAPI midiOutShortMsg(HMIDIOUT midiOut, DWORD message) {
    const MMRESULT result = Output(midiOut) != nullptr ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
    // Logged when the message arrives; a slow device answers later.
    Log("midiOutShortMsg %p 0x%08lx -> %u", static_cast<void*>(midiOut), message, result);
    if (result == MMSYSERR_NOERROR && IsNoteOff(message)) {
        if (const DWORD delay = NoteOffDelayMs(); delay > 0) Sleep(delay);
    }
    return result;
}

MMRESULT WINAPI midiOutClose(HMIDIOUT midiOut) {
    OpenOutput* const output = Output(midiOut);
    if (output != nullptr) output->open = false;
    const MMRESULT result = output != nullptr ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
    Log("midiOutClose %p -> %u", static_cast<void*>(midiOut), result);
    return result;
}

// No sound card here: the sound is "played" at once.
BOOL WINAPI PlaySoundW(LPCWSTR, HMODULE, DWORD flags) {
    Log("PlaySoundW flags 0x%lx -> 1", flags);
    return TRUE;
}

MMRESULT WINAPI timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
    EnterCriticalSection(&logLock);
    do {
        ++lastTimerId;
    } while (lastTimerId == 0 || timers.contains(lastTimerId));
    const UINT id = lastTimerId;
    timers[id] = {nullptr, callback, user, flags};
    HANDLE queueTimer = nullptr;
    const bool periodic = (flags & TIME_PERIODIC) != 0;
    const BOOL made = CreateTimerQueueTimer(&queueTimer, nullptr, TimerFired, reinterpret_cast<void*>(UINT_PTR{id}),
                                            delay, periodic ? (delay == 0 ? 1 : delay) : 0, WT_EXECUTEDEFAULT);
    if (made) {
        timers[id].queueTimer = queueTimer;
    } else {
        timers.erase(id);
    }
    LeaveCriticalSection(&logLock);
    Log("timeSetEvent %u %u flags 0x%x -> %u", delay, resolution, flags, made ? id : 0);
    return made ? id : 0;
}

MMRESULT WINAPI timeKillEvent(UINT id) {
    EnterCriticalSection(&logLock);
    const auto found = timers.find(id);
    HANDLE queueTimer = found != timers.end() ? found->second.queueTimer : nullptr;
    if (found != timers.end()) timers.erase(found);
    LeaveCriticalSection(&logLock);
    // Waits for a callback under way, as TIME_KILL_SYNCHRONOUS asks, unless called from one.
    if (queueTimer != nullptr) DeleteTimerQueueTimer(nullptr, queueTimer, inTimerCallback ? nullptr : INVALID_HANDLE_VALUE);
    const MMRESULT result = queueTimer != nullptr ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM;
    Log("timeKillEvent %u -> %u", id, result);
    return result;
}

}  // extern "C"
