#include "platform/player/engineguard.h"

#include "core/bridge/addresspolicy.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <atomic>

namespace tonebird {

namespace {

std::atomic<quint16> proxyPort{0};
std::atomic<bool> stationLocal{false};

// The threads in which the engine opens and reads what it plays (it names
// them; threads they start carry the same name). The engine's core and its
// audio output (a sound server may be reached over TCP) are left alone.
bool isEngineNetworkThread()
{
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0)
        return false;
    return std::strncmp(name, "mpv/opener", 10) == 0 || std::strncmp(name, "mpv/demux", 9) == 0;
}

bool refused(const sockaddr *address, socklen_t length)
{
    if (!address || stationLocal.load() || !isEngineNetworkThread())
        return false;
    if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        sockaddr_in in{};
        std::memcpy(&in, address, sizeof in);
        const quint32 host = ntohl(in.sin_addr.s_addr);
        if (host == INADDR_LOOPBACK && ntohs(in.sin_port) == proxyPort.load())
            return false;
        return isLocalAddress(IpAddress::fromIPv4(host));
    }
    if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, address, sizeof in6);
        std::array<std::uint8_t, 16> bytes{};
        std::memcpy(bytes.data(), in6.sin6_addr.s6_addr, bytes.size());
        return isLocalAddress(IpAddress::fromIPv6(bytes));
    }
    return false;
}

using ConnectFunction = int (*)(int, const sockaddr *, socklen_t);

ConnectFunction systemConnect()
{
    static const ConnectFunction function = [] {
        void *symbol = dlsym(RTLD_NEXT, "connect");
        ConnectFunction f = nullptr;
        std::memcpy(&f, &symbol, sizeof f);
        return f;
    }();
    return function;
}

} // namespace

void setEngineProxyPort(quint16 port) { proxyPort.store(port); }

void setEngineStationLocal(bool local) { stationLocal.store(local); }

} // namespace tonebird

// Every connect() of the process comes here first (the executable exports
// it, see platform/CMakeLists.txt); only the engine's may be refused.
extern "C" int connect(int fd, const sockaddr *address, socklen_t length)
{
    if (tonebird::refused(address, length)) {
        errno = EACCES;
        return -1;
    }
    const tonebird::ConnectFunction real = tonebird::systemConnect();
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd, address, length);
}
