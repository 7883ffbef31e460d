// libav_log.cpp: the libav log callback: lines assembled from pieces, filtered
// by level and by whether they are about the input, and printed once per
// distinct text (digits ignored when comparing).
#include "libav_log.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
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
    bool pendingShown = false;
    bool inputWarnings = false;  // warnings about the input show below --verbose too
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

// Warnings about what is read (a damaged input, "EOI missing") matter to the
// user; those of encoders, muxers and libswscale are libav's own business.
bool AboutTheInput(const AVClass* avc, void* ptr) {
    if (avc == nullptr) return false;
    AVClassCategory c = avc->get_category != nullptr ? avc->get_category(ptr) : avc->category;
    return c == AV_CLASS_CATEGORY_DEMUXER || c == AV_CLASS_CATEGORY_DECODER || c == AV_CLASS_CATEGORY_INPUT;
}

extern "C" void OnLibavMessage(void* ptr, int level, const char* fmt, va_list args) {
    Route& r = TheRoute();
    const AVClass* avc = ptr != nullptr ? *static_cast<AVClass**>(ptr) : nullptr;
    bool shown = level <= r.shown || (level <= AV_LOG_WARNING && r.inputWarnings && AboutTheInput(avc, ptr));
    if (!shown && level > AV_LOG_ERROR) return;
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, args);
    std::lock_guard<std::mutex> hold(r.lock);
    std::string name = avc != nullptr && avc->item_name != nullptr ? avc->item_name(ptr) : "";
    if (r.pending.empty()) r.pendingName = name.empty() ? "message" : name, r.pendingLevel = level, r.pendingShown = shown;
    r.pending += buf;
    for (std::size_t nl; (nl = r.pending.find('\n')) != std::string::npos;) {
        std::string line = r.pending.substr(0, nl);
        if (r.pendingLevel <= AV_LOG_ERROR) r.lastError = line;
        if (r.pendingShown) Emit(r, r.pendingName, line);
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
        r.inputWarnings = verbosity == Verbosity::kNormal;
    }
    av_log_set_level(std::max(r.shown, AV_LOG_WARNING));
    av_log_set_callback(OnLibavMessage);
    // SVT-AV1 logs through its own logger, set by this variable (1 errors, 3
    // its information); one the user set stays.
    ::setenv("SVT_LOG", verbosity == Verbosity::kVerbose ? "3" : "1", 0);
}

std::string EncoderLogOptions(const std::string& encoder, const std::string& given) {
    if (encoder != "libx265") return given;
    bool verbose;
    {
        Route& r = TheRoute();
        std::lock_guard<std::mutex> hold(r.lock);
        verbose = r.shown >= AV_LOG_VERBOSE;
    }
    // x265 logs through its own logger; the user's own log-level, later in the list, wins.
    std::string level = std::string("log-level=") + (verbose ? "info" : "error");
    return given.empty() ? level : level + ":" + given;
}

}  // namespace tgaseq
