#include "platform/office/BridgeLibrary.h"

#include "platform/Failure.h"
#include "platform/office/OfficeBridge.h"

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <dlfcn.h>

#include <map>
#include <mutex>

namespace {

QString loaderMessage()
{
    const char *message = dlerror();
    return message ? QString::fromLocal8Bit(message) : QStringLiteral("unknown reason");
}

// Loaded from the office's folder and made global before our library is loaded, they answer
// its needs: the bridge names them only by their sonames and has no run path.
void loadRuntime(const QString &programDir)
{
    for (const char *name : {"libuno_sal.so.3", "libuno_cppu.so.3", "libuno_cppuhelpergcc3.so.3"}) {
        const QString path = programDir + QLatin1Char('/') + QLatin1String(name);
        if (!QFileInfo::exists(path))
            continue;
        if (!dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_GLOBAL))
            throw Failure(QStringLiteral("The word processor's runtime could not be loaded: %1")
                              .arg(loaderMessage()));
    }
}

// The office's runtime writes to a connection with plain send(): when an office goes away in
// the middle of a message (killed, crashed, or gone just as it is told to quit), the write must
// fail with EPIPE and the connection be reported lost, not raise SIGPIPE, whose default ends
// the whole program. Set without asking what was there before, since a handler that treats
// SIGPIPE as fatal would end the program as surely. The offices we start get the default back.
void ignoreBrokenConnections()
{
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

} // namespace

OfficeBridge &BridgeLibrary::load(const QString &libraryPath, const QString &programDir)
{
    static std::mutex mutex;
    static auto *const loaded = new std::map<QString, OfficeBridge *>; // never unloaded
    std::lock_guard lock(mutex);
    if (const auto found = loaded->find(libraryPath); found != loaded->end())
        return *found->second;

    if (!QFileInfo(libraryPath).isFile())
        throw Failure(
            QStringLiteral("The bridge to the word processor is missing: %1").arg(libraryPath));
    ignoreBrokenConnections();
    loadRuntime(programDir);
    void *handle = dlopen(QFile::encodeName(libraryPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw Failure(QStringLiteral("The bridge to the word processor could not be loaded: %1")
                          .arg(loaderMessage()));
    const auto entry =
        reinterpret_cast<OfficeBridge::Entry>(dlsym(handle, OfficeBridge::entryPoint));
    OfficeBridge *bridge = entry ? entry(OfficeBridge::interfaceVersion) : nullptr;
    if (!bridge) {
        dlclose(handle);
        throw Failure(QStringLiteral("%1 is not the bridge to the word processor that this "
                                     "version of the program needs.")
                          .arg(libraryPath));
    }
    loaded->emplace(libraryPath, bridge);
    return *bridge;
}
