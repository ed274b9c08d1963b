// libmpv, loaded when the player first asks for it rather than when the
// program starts. The engine brings FFmpeg with every codec, filter and
// device it knows (about 170 libraries): loading those takes the program
// longer than everything else it does before it starts the window process,
// which is started first now while they load.
//
// The functions below are libmpv's own (mpv/client.h), each passing the call
// on to the library once it is loaded. The program does not link libmpv, so
// the ones it calls are exactly these; a library that cannot be loaded makes
// no player (mpv_create() gives nothing), as a player that fails to start.

#include "core/logging.h"

#include <mpv/client.h>

#include <dlfcn.h>

namespace {

#ifndef TONEBIRD_MPV_SONAME
#error "TONEBIRD_MPV_SONAME must name the libmpv the program was built against"
#endif

struct Library {
    decltype(&::mpv_client_api_version) clientApiVersion = nullptr;
    decltype(&::mpv_error_string) errorString = nullptr;
    decltype(&::mpv_free) free = nullptr;
    decltype(&::mpv_create) create = nullptr;
    decltype(&::mpv_initialize) initialize = nullptr;
    decltype(&::mpv_destroy) destroy = nullptr;
    decltype(&::mpv_terminate_destroy) terminateDestroy = nullptr;
    decltype(&::mpv_set_option_string) setOptionString = nullptr;
    decltype(&::mpv_command) command = nullptr;
    decltype(&::mpv_command_async) commandAsync = nullptr;
    decltype(&::mpv_set_property_string) setPropertyString = nullptr;
    decltype(&::mpv_set_property_async) setPropertyAsync = nullptr;
    decltype(&::mpv_get_property_string) getPropertyString = nullptr;
    decltype(&::mpv_observe_property) observeProperty = nullptr;
    decltype(&::mpv_request_log_messages) requestLogMessages = nullptr;
    decltype(&::mpv_wait_event) waitEvent = nullptr;
    decltype(&::mpv_set_wakeup_callback) setWakeupCallback = nullptr;
    decltype(&::mpv_hook_add) hookAdd = nullptr;
    decltype(&::mpv_hook_continue) hookContinue = nullptr;
};

template <typename Fn> bool find(void *handle, const char *name, Fn &slot)
{
    slot = reinterpret_cast<Fn>(dlsym(handle, name));
    return slot != nullptr;
}

Library loadLibrary()
{
    void *handle = dlopen(TONEBIRD_MPV_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        qCWarning(tonebird::lcPlayer).noquote() << "the media engine could not be loaded:" << dlerror();
        return {};
    }
    Library l;
    const bool all = find(handle, "mpv_client_api_version", l.clientApiVersion)
                     && find(handle, "mpv_error_string", l.errorString) && find(handle, "mpv_free", l.free)
                     && find(handle, "mpv_create", l.create) && find(handle, "mpv_initialize", l.initialize)
                     && find(handle, "mpv_destroy", l.destroy)
                     && find(handle, "mpv_terminate_destroy", l.terminateDestroy)
                     && find(handle, "mpv_set_option_string", l.setOptionString)
                     && find(handle, "mpv_command", l.command) && find(handle, "mpv_command_async", l.commandAsync)
                     && find(handle, "mpv_set_property_string", l.setPropertyString)
                     && find(handle, "mpv_set_property_async", l.setPropertyAsync)
                     && find(handle, "mpv_get_property_string", l.getPropertyString)
                     && find(handle, "mpv_observe_property", l.observeProperty)
                     && find(handle, "mpv_request_log_messages", l.requestLogMessages)
                     && find(handle, "mpv_wait_event", l.waitEvent)
                     && find(handle, "mpv_set_wakeup_callback", l.setWakeupCallback)
                     && find(handle, "mpv_hook_add", l.hookAdd) && find(handle, "mpv_hook_continue", l.hookContinue);
    if (!all) {
        qCWarning(tonebird::lcPlayer).noquote() << "the media engine" << TONEBIRD_MPV_SONAME
                                                << "lacks a function the player calls:" << dlerror();
        return {};
    }
    // Kept for the program's life: nothing of it is ever unloaded.
    return l;
}

// Loaded at the first call, from whichever thread makes it.
const Library &library()
{
    static const Library loaded = loadLibrary();
    return loaded;
}

// Every call but the first few takes a handle, which only a loaded library
// gives; without one they do nothing.
bool loaded()
{
    return library().create != nullptr;
}

} // namespace

extern "C" {

unsigned long mpv_client_api_version(void)
{
    return loaded() ? library().clientApiVersion() : 0;
}

const char *mpv_error_string(int error)
{
    return loaded() ? library().errorString(error) : "the media engine could not be loaded";
}

void mpv_free(void *data)
{
    if (loaded())
        library().free(data);
}

mpv_handle *mpv_create(void)
{
    return loaded() ? library().create() : nullptr;
}

int mpv_initialize(mpv_handle *ctx)
{
    return loaded() ? library().initialize(ctx) : MPV_ERROR_UNINITIALIZED;
}

void mpv_destroy(mpv_handle *ctx)
{
    if (loaded())
        library().destroy(ctx);
}

void mpv_terminate_destroy(mpv_handle *ctx)
{
    if (loaded())
        library().terminateDestroy(ctx);
}

int mpv_set_option_string(mpv_handle *ctx, const char *name, const char *data)
{
    return loaded() ? library().setOptionString(ctx, name, data) : MPV_ERROR_UNINITIALIZED;
}

int mpv_command(mpv_handle *ctx, const char **args)
{
    return loaded() ? library().command(ctx, args) : MPV_ERROR_UNINITIALIZED;
}

int mpv_command_async(mpv_handle *ctx, uint64_t reply_userdata, const char **args)
{
    return loaded() ? library().commandAsync(ctx, reply_userdata, args) : MPV_ERROR_UNINITIALIZED;
}

int mpv_set_property_string(mpv_handle *ctx, const char *name, const char *data)
{
    return loaded() ? library().setPropertyString(ctx, name, data) : MPV_ERROR_UNINITIALIZED;
}

int mpv_set_property_async(mpv_handle *ctx, uint64_t reply_userdata, const char *name, mpv_format format, void *data)
{
    return loaded() ? library().setPropertyAsync(ctx, reply_userdata, name, format, data) : MPV_ERROR_UNINITIALIZED;
}

char *mpv_get_property_string(mpv_handle *ctx, const char *name)
{
    return loaded() ? library().getPropertyString(ctx, name) : nullptr;
}

int mpv_observe_property(mpv_handle *mpv, uint64_t reply_userdata, const char *name, mpv_format format)
{
    return loaded() ? library().observeProperty(mpv, reply_userdata, name, format) : MPV_ERROR_UNINITIALIZED;
}

int mpv_request_log_messages(mpv_handle *ctx, const char *min_level)
{
    return loaded() ? library().requestLogMessages(ctx, min_level) : MPV_ERROR_UNINITIALIZED;
}

mpv_event *mpv_wait_event(mpv_handle *ctx, double timeout)
{
    return loaded() ? library().waitEvent(ctx, timeout) : nullptr;
}

void mpv_set_wakeup_callback(mpv_handle *ctx, void (*cb)(void *d), void *d)
{
    if (loaded())
        library().setWakeupCallback(ctx, cb, d);
}

int mpv_hook_add(mpv_handle *ctx, uint64_t reply_userdata, const char *name, int priority)
{
    return loaded() ? library().hookAdd(ctx, reply_userdata, name, priority) : MPV_ERROR_UNINITIALIZED;
}

int mpv_hook_continue(mpv_handle *ctx, uint64_t id)
{
    return loaded() ? library().hookContinue(ctx, id) : MPV_ERROR_UNINITIALIZED;
}

} // extern "C"
