#include "desktop/display_presence.h"

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace varnolet {

namespace {

struct HeldMessage {
    QtMsgType type;
    std::string file;
    int line;
    std::string function;
    std::string category;
    QString text;
};

// Qt may log from any of its threads.
std::mutex heldLock;
std::vector<HeldMessage> held;

const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

void Hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Qt's only fatal error while it opens the display: no platform plugin started.
        // Nothing of the program has been shown or opened that needs an orderly end.
        // Or its plugin could not be loaded for want of memory, which a user must hear first.
        if (MemoryRanOut()) {
            std::fputs("varnolet: memory ran out: ", stderr);
            std::fputs(NoPlatformMessage + std::strlen("varnolet: "), stderr);
        } else {
            std::fputs(NoPlatformMessage, stderr);
        }
        std::_Exit(1);
    }
    const std::lock_guard lock(heldLock);
    held.push_back({type, context.file ? context.file : "", context.line, context.function ? context.function : "",
                    context.category ? context.category : "", text});
}

}  // namespace

DisplayOpening::DisplayOpening() : previous_(qInstallMessageHandler(&Hold)) {}

DisplayOpening::~DisplayOpening() { Opened(); }

void DisplayOpening::Opened() {
    if (opened_) return;
    opened_ = true;
    qInstallMessageHandler(previous_);
    std::vector<HeldMessage> messages;
    {
        const std::lock_guard lock(heldLock);
        messages.swap(held);
    }
    for (const HeldMessage& message : messages) {
        const QMessageLogContext context(OrNull(message.file), message.line, OrNull(message.function),
                                         OrNull(message.category));
        previous_(message.type, context, message.text);
    }
}

}  // namespace varnolet
