// libav_log.cpp: the libav log callback: lines assembled from pieces, filtered
// by level, and printed once per distinct text (digits ignored when comparing).
#include "libav_log.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>

extern "C" {
#include <libavutil/log.h>
}

namespace tgaseq {

namespace {

struct Route {
    std::mutex lock;
    std::string command;
    int shown = AV_LOG_ERROR;
    std::string pending;  // a line not yet ended by '\n'
    std::string pendingName;
    int pendingLevel = AV_LOG_INFO;
    std::string lastError;
    std::set<std::string> seen;
};

Route& TheRoute() {
    static Route* route = new Route;  // lives until exit: encoder threads may still log
    return *route;
}

// The message with every run of digits as one '#', so "frame 12" and "frame 13" are one message.
std::string Shape(const std::string& text) {
    std::string key;
    for (char c : text) {
        bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
        if (!digit || key.empty() || key.back() != '#') key += digit ? '#' : c;
    }
    return key;
}

void Emit(Route& r, const std::string& name, const std::string& text) {
    if (text.find_first_not_of(" \t") == std::string::npos) return;
    if (!r.seen.insert(name + ":" + Shape(text)).second) return;
    std::fprintf(stderr, "tgaseq %s: libav %s: %s\n", r.command.c_str(), name.c_str(), text.c_str());
}

extern "C" void OnLibavMessage(void* ptr, int level, const char* fmt, va_list args) {
    Route& r = TheRoute();
    if (level > r.shown && level > AV_LOG_ERROR) return;
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, args);
    std::lock_guard<std::mutex> hold(r.lock);
    const AVClass* avc = ptr != nullptr ? *static_cast<AVClass**>(ptr) : nullptr;
    std::string name = avc != nullptr && avc->item_name != nullptr ? avc->item_name(ptr) : "";
    if (r.pending.empty()) r.pendingName = name.empty() ? "message" : name, r.pendingLevel = level;
    r.pending += buf;
    for (std::size_t nl; (nl = r.pending.find('\n')) != std::string::npos;) {
        std::string line = r.pending.substr(0, nl);
        if (r.pendingLevel <= AV_LOG_ERROR) r.lastError = line;
        if (r.pendingLevel <= r.shown) Emit(r, r.pendingName, line);
        r.pending.erase(0, nl + 1);
    }
}

}  // namespace

std::string LastLibavError() {
    Route& r = TheRoute();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.lastError;
}

void RouteLibavLog(const std::string& command, Verbosity verbosity) {
    Route& r = TheRoute();
    {
        std::lock_guard<std::mutex> hold(r.lock);
        r.command = command;
        r.shown = verbosity == Verbosity::kVerbose ? AV_LOG_VERBOSE : AV_LOG_ERROR;
    }
    av_log_set_level(r.shown);
    av_log_set_callback(OnLibavMessage);
}

}  // namespace tgaseq
